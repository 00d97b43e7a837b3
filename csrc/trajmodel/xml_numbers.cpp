// Lists of doubles as element texts: written as Python writes floats, read as Python's
// float() reads them, without an object per value on the common path.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "trajmodel/xml.hpp"

namespace trajmodel::xml {
namespace {

/// Python's repr of a float (the shortest text that reads back to the same double: 0.1,
/// 1e-05, 1e+16, -0.0, inf, nan) into `out`, which holds at least 32 chars; returns the
/// length.
size_t format_double(double v, char* out) {
    if (std::isnan(v)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    if (std::isinf(v)) {
        std::memcpy(out, v < 0 ? "-inf" : "inf", v < 0 ? 4 : 3);
        return v < 0 ? 4 : 3;
    }
    // Shortest round-trip digits d1.d2d3...e±x, then laid out by Python's rule: an exponent
    // when the decimal point would sit more than 4 places left or 16 places right.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const char* s = sci;
    char* o = out;
    if (*s == '-') *o++ = *s++;
    char digits[24];
    int nd = 0;
    for (; s < res.ptr && *s != 'e'; ++s)
        if (*s != '.') digits[nd++] = *s;
    int exp = 0;
    std::from_chars(s + (s[1] == '+' ? 2 : 1), res.ptr, exp);
    const int decpt = exp + 1;
    if (decpt <= -4 || decpt > 16) {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(nd - 1));
            o += nd - 1;
        }
        *o++ = 'e';
        *o++ = exp < 0 ? '-' : '+';
        const int a = exp < 0 ? -exp : exp;
        if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
        *o++ = static_cast<char>('0' + a / 10 % 10);
        *o++ = static_cast<char>('0' + a % 10);
    } else if (decpt <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -decpt; ++i) *o++ = '0';
        std::memcpy(o, digits, static_cast<size_t>(nd));
        o += nd;
    } else if (decpt >= nd) {
        std::memcpy(o, digits, static_cast<size_t>(nd));
        o += nd;
        for (int i = nd; i < decpt; ++i) *o++ = '0';
        *o++ = '.';
        *o++ = '0';
    } else {
        std::memcpy(o, digits, static_cast<size_t>(decpt));
        o += decpt;
        *o++ = '.';
        std::memcpy(o, digits + decpt, static_cast<size_t>(nd - decpt));
        o += nd - decpt;
    }
    return static_cast<size_t>(o - out);
}

/// Python's float() of one piece. Plain ASCII numbers are read in place; anything else
/// (blanks around it, underscores, other digits, errors) goes through float() itself.
double read_double(const char* piece, size_t len) {
    char buf[64];
    bool plain = len > 0 && len < sizeof buf;
    for (size_t i = 0; plain && i < len; ++i) {
        const char c = piece[i];
        plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '.' || c == '+' || c == '-';
    }
    if (plain) {
        std::memcpy(buf, piece, len);
        buf[len] = '\0';
        char* end = nullptr;
        const double v = PyOS_string_to_double(buf, &end, nullptr);
        if (!(v == -1.0 && PyErr_Occurred()) && end == buf + len) return v;
        PyErr_Clear();
    }
    pz::Ref text = pz::check(PyUnicode_DecodeUTF8(piece, static_cast<Py_ssize_t>(len), nullptr));
    pz::Ref value = pz::check(PyFloat_FromString(text.get()));
    return PyFloat_AS_DOUBLE(value.get());
}

}  // namespace

pz::Ref join_values(const double* values, int64_t count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 20);
    char buf[40];
    for (int64_t i = 0; i < count; ++i) {
        if (i) text.push_back(' ');
        text.append(buf, format_double(values[i], buf));
    }
    return pz::check(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

int64_t count_values(std::string_view text) {
    int64_t count = 1;
    for (const char c : text) count += c == ' ';
    return count;
}

void read_values(std::string_view text, double* out, int64_t count) {
    int64_t i = 0;
    size_t start = 0;
    for (;;) {
        const size_t blank = text.find(' ', start);
        const size_t end = blank == std::string_view::npos ? text.size() : blank;
        const double v = read_double(text.data() + start, end - start);
        if (i < count) out[i] = v;
        ++i;
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
}

}  // namespace trajmodel::xml
