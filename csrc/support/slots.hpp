// Slot generation: the overridable native table slots of a class, each generated from one
// receiver implementation.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "overrides.hpp"
#include "ref.hpp"
#include "types.hpp"

namespace pz {

// ---- overridable table slots ----

template <class Tuple, class Seq> struct TakeFront;
template <class Tuple, std::size_t... I>
struct TakeFront<Tuple, std::index_sequence<I...>> {
    using type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

/// Splits a parameter list into the required parameters and a trailing optional record.
template <class... A>
struct SplitOptional {
    using all = std::tuple<A...>;
    using last = std::tuple_element_t<sizeof...(A) - 1, all>;
    static constexpr bool has = is_optional_v<last>;
    using req = typename TakeFront<all, std::make_index_sequence<sizeof...(A) - has>>::type;
    using opt = std::conditional_t<has, std::tuple<last>, std::tuple<>>;
};

template <>
struct SplitOptional<> {
    using req = std::tuple<>;
    using opt = std::tuple<>;
};

template <class R, class Req, class Opt> struct SlotOf;

/// The table slot of an implementation R f(PyObject* self, Req..., [Opt]): the dispatch flag
/// goes after the required arguments and before the optional record.
template <class R, class... Req, class... Opt>
struct SlotOf<R, std::tuple<Req...>, std::tuple<Opt...>> {
    using NR = typename NativeOf<R>::type;
    using type = NR (*)(PyObject*, Req..., int32_t, Opt...) noexcept;

    template <auto F, const auto& N, auto Check>
    static NR native(PyObject* self, Req... req, int32_t flag, Opt... opt) noexcept {
        return boundary([&]() -> NR {
            if (!flag) {
                // Interned on first use; a failure raises and the next call tries again.
                static PyObject* name = nullptr;
                static OverrideCache cache;
                if (!name) name = check(PyUnicode_InternFromString(N.function)).release();
                if (Ref over = find_override(self, name, cache)) {
                    // Records come last: an absent one is left out, so the override's own
                    // default applies.
                    Ref args[] = {override_arg(req)..., override_arg(opt)..., Ref()};
                    PyObject* argv[sizeof...(Req) + sizeof...(Opt) + 1];
                    std::size_t argc = 0;
                    for (std::size_t i = 0; i < sizeof...(Req) + sizeof...(Opt); ++i)
                        if (args[i]) argv[argc++] = args[i].get();
                    Ref result = check(PyObject_Vectorcall(over.get(), argv, argc, nullptr));
                    // Memoryviews made here show memory the caller may free: released now,
                    // so that one kept by the override cannot reach it later.
                    const bool made[] = {makes_view(req)..., false};
                    for (std::size_t i = 0; i < sizeof...(Req); ++i)
                        if (made[i]) check(PyObject_CallMethod(args[i].get(), "release", nullptr));
                    return from_override<R, Check>(std::move(result));
                }
            }
            if constexpr (std::is_same_v<R, Ref>) return F(self, req..., opt...).release();
            else return F(self, req..., opt...);
        });
    }
};

template <auto F> struct SlotImpl;
template <class R, class... A, R (*F)(PyObject*, A...)>
struct SlotImpl<F> {
    using S = SlotOf<R, typename SplitOptional<A...>::req, typename SplitOptional<A...>::opt>;
};

/// The overridable table slot of a receiver implementation; N.function is the Python name
/// looked up for overrides and Check (or nullptr) validates an override's object result.
template <auto F, const auto& N, auto Check = nullptr>
constexpr typename SlotImpl<F>::S::type slot = &SlotImpl<F>::S::template native<F, N, Check>;

}  // namespace pz
