// The trajforge module: start-up, the entries it binds, its own entry table, __all__ and
// the docstring.
#include <string>

#include "forge.hpp"
#include "support/module.hpp"
#include "support/scipy.hpp"
#include "trajops/trajops_api.hpp"

#include <numpy/arrayobject.h>

namespace trajforge {

Kit g_kit{};
const trajmodel::TrajectoryTable* g_traj_table = nullptr;
PyTypeObject* g_traj_type = nullptr;

namespace {

const pz::Def* const kFunctions[] = {TRAJFORGE_FUNCTIONS(PZ_FUNCTION_ADDRESS)};

/// The trajops entries start-up binds.
#define TRAJFORGE_OPS(X) X(join)

struct OpsKit {
    PZ_KIT(trajops::Entries, TRAJFORGE_OPS)
};

/// Bound at start-up and never called: the import needs it.
OpsKit g_ops{};

/// Every binding is made into locals first and stored only once all of them succeeded, so
/// a failed start-up leaves nothing half-bound behind for a retried import.
auto startup(PyObject* module) {
    pz::add_entry_table(module, [](PyObject* entries) { pz::publish_entries(entries, kFunctions); });

    trajmodel::Classes classes = trajmodel::import_classes();
    pz::Ref owned[] = {pz::Ref::steal(reinterpret_cast<PyObject*>(classes.base.type)),
                       pz::Ref::steal(reinterpret_cast<PyObject*>(classes.point.type)),
                       pz::Ref::steal(reinterpret_cast<PyObject*>(classes.trajectory.type))};

    // The import needs dtptrs from SciPy's LAPACK binding; nothing calls it, so it is bound
    // and not kept.
    pz::bind_scipy<pz::dtptrs_t>("scipy.linalg.cython_lapack", "dtptrs", pz::kDtptrsSig);
    const OpsKit ops = pz::bind_kit<OpsKit>();
    const Kit kit = pz::bind_kit<Kit>();

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "np", np.get()));

    pz::add_all(module, pz::exported(kFunctions));

    // Kept for the life of the process once start-up has succeeded.
    for (pz::Ref& r : owned) r.release();
    return [=]() noexcept {
        g_kit = kit;
        g_ops = ops;
        g_traj_table = classes.trajectory.table;
        g_traj_type = classes.trajectory.type;
    };
}

std::string module_doc() {
    std::string doc =
        "Factory functions module; contains the functions for building trajectory\n"
        "sections as Trajectory1d objects.\n\n"
        "All functions\n"
        "-------------\n";
    for (const pz::Def* d : kFunctions) doc += std::string(d->name()) + "\n";
    return doc;
}

/// What is the module's own; pz::ExtensionModule makes the rest.
struct Module {
    static constexpr const char* name = "trajforge";
    static constexpr auto& functions = kFunctions;
    static constexpr auto import_numpy = &_import_array;
    static constexpr auto startup = &trajforge::startup;
    static constexpr auto doc = &module_doc;
};

}  // namespace

}  // namespace trajforge

PZ_MODULE_INIT(trajforge, trajforge::Module)
