// The trajmodel module: start-up, the toolkit entries it binds, its own entry table, the
// classes, the exceptions and the module attributes.
#include <string>

#include "model.hpp"

#include "support/entries.hpp"
#include "support/module.hpp"

namespace trajmodel {

Kit g_kit{};
PyTypeObject* g_base_type = nullptr;
PyTypeObject* g_point_type = nullptr;
PyTypeObject* g_traj_type = nullptr;
BaseTable g_base_table{};
PointTable g_point_table{};
TrajectoryTable g_traj_table{};
PyObject* g_unpickle = nullptr;
PyObject* g_os = nullptr;
PyObject* g_etree = nullptr;
PyObject* g_package = nullptr;

c_point1d make_point(double u, double value, uint32_t order) { return c_point1d{u, value, order}; }

namespace {

constexpr pz::Entry<&make_point> make_point_desc{"make_point"};

}  // namespace

PZ_DEFINE_FUNCTION(make_point, pz::Face::none);

namespace {

const pz::Def* const kFunctions[] = {TRAJMODEL_FUNCTIONS(PZ_FUNCTION_ADDRESS)};

constexpr const char* kAll[] = {"ConvergenceError", "CorruptedFileError", "PyZUVOObject",
                                "Trajectory1d", "Point1d"};

/// An exception class deriving from Exception, with its docstring.
void add_exception(PyObject* module, const char* name, const char* doc) {
    std::string qualified = std::string("pyzuvo.trajmodel.") + name;
    pz::Ref cls = pz::check(PyErr_NewExceptionWithDoc(qualified.c_str(), doc, nullptr, nullptr));
    pz::check_status(PyModule_AddObjectRef(module, name, cls.get()));
}

/// What the three classes are built from. The classes refer to it for good (method rows,
/// capsule names), so each start-up attempt gets its own, never freed.
struct ClassSources {
    pz::ClassParts base, point, traj;
    std::string base_sig, point_sig, traj_sig;
};

/// The three classes.
struct ClassTypes {
    PyTypeObject* base;
    PyTypeObject* point;
    PyTypeObject* traj;
};

/// Builds the three classes, in the order PyZUVOObject, Point1d, Trajectory1d; each table
/// starts with a copy of its base's (the tables are filled in place: the classes refer to
/// them, and every attempt fills them alike).
ClassTypes ready_classes(PyObject* module) {
    for (PyTypeObject*& t : pz::g_native_classes) t = nullptr;
    ClassSources& src = *new ClassSources;

    install_base(src.base, g_base_table);
    install_base_xml(src.base, g_base_table);
    src.base_sig = base_table_signature();
    ClassTypes types{};
    types.base = pz::make_class(module, "pyzuvo.trajmodel.PyZUVOObject", sizeof(PyZUVOObject),
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, nullptr, src.base,
                                 &g_base_table, src.base_sig);

    g_point_table.base = g_base_table;
    install_point(src.point, g_point_table);
    install_point_xml(src.point, g_point_table);
    src.point_sig = point_table_signature();
    types.point = pz::make_class(module, "pyzuvo.trajmodel.Point1d", sizeof(Point1dObject),
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, types.base,
                                  src.point, &g_point_table, src.point_sig);

    g_traj_table.base = g_base_table;
    install_trajectory(src.traj, g_traj_table);
    install_state(src.traj, g_traj_table);
    install_views(src.traj, g_traj_table);
    install_evaluation(src.traj, g_traj_table);
    install_structure(src.traj, g_traj_table);
    install_trajectory_xml(src.traj, g_traj_table);
    install_arithmetic(src.traj, g_traj_table);
    install_transform(src.traj, g_traj_table);
    install_conditions(src.traj, g_traj_table);
    install_knotops(src.traj, g_traj_table);
    src.traj_sig = trajectory_table_signature();
    // Instances are called through the vectorcall face they carry (evaluation.cpp).
    types.traj = pz::make_class(module, "pyzuvo.trajmodel.Trajectory1d",
                                 sizeof(Trajectory1dObject),
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE |
                                     Py_TPFLAGS_HAVE_VECTORCALL,
                                 types.base, src.traj, &g_traj_table, src.traj_sig);
    return types;
}

auto startup(PyObject* module) {
    pz::add_entry_table(module, [](PyObject* entries) { pz::publish_entries(entries, kFunctions); });

    ready_ownership();
    const ClassTypes types = ready_classes(module);
    const Kit kit = pz::bind_kit<Kit>();

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "np", np.get()));

    pz::Ref os = pz::check(PyImport_ImportModule("os"));
    pz::Ref etree = pz::check(PyImport_ImportModule("lxml.etree"));
    pz::Ref package = pz::check(PyImport_ImportModule("pyzuvo"));

    pz::add_all(module, kAll);

    add_exception(module, "ConvergenceError", "An error when a macro-instruction loop fails.");
    add_exception(module, "CorruptedFileError", "An error when an uploaded file is corrupted.");

    pz::Ref unpickle = pz::check(PyObject_GetAttrString(module, "_unpickle_PyZUVOObject"));

    // Kept for the life of the process once start-up has succeeded (the classes are held
    // by the module).
    return [=, os = os.release(), etree = etree.release(), package = package.release(),
            unpickle = unpickle.release()]() noexcept {
        g_kit = kit;
        g_base_type = types.base;
        g_point_type = types.point;
        g_traj_type = types.traj;
        g_os = os;
        g_etree = etree;
        g_package = package;
        g_unpickle = unpickle;
    };
}

std::string module_doc() {
    return "\nIn this module there are the data structures necessary for the working of the\n"
           "library.\n";
}

/// What is the module's own; pz::ExtensionModule makes the rest.
struct Module {
    static constexpr const char* name = "trajmodel";
    static constexpr auto& functions = kFunctions;
    static constexpr auto import_numpy = &_import_array;
    static constexpr auto startup = &trajmodel::startup;
    static constexpr auto doc = &module_doc;
};

}  // namespace

}  // namespace trajmodel

PZ_MODULE_INIT(trajmodel, trajmodel::Module)
