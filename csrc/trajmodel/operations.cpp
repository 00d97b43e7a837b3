// Trajectory1d arithmetic, equality, transformations, point conditions and knot operations.
// Not built yet: every slot and method raises NotImplementedError.
#include "model.hpp"

namespace trajmodel {

// Puts a stub in all twenty table entries and adds thirteen named methods. c_eq, c_iadd, c_imul,
// c_shift and c_hscale get only a table stub. The paired setValueTr and setValueAm entries, one
// for Point1d and one for tuple arguments, share a single Python name each.
void install_operations(pz::ClassParts& parts, TrajectoryTable& table) {
    stub_slot(table.c_eq);
    stub_slot(table.c_iadd);
    stub_slot(table.c_imul);
    stub_slot(table.c_splcsum);
    stub_slot(table.c_splcmul);
    stub_slot(table.c_shift);
    stub_slot(table.rshift);
    stub_slot(table.ashift);
    stub_slot(table.c_hscale);
    stub_slot(table.hscale);
    stub_slot(table.adapt);
    stub_slot(table.knotins);
    stub_slot(table.knotref);
    stub_slot(table.knotrem);
    stub_slot(table.knotsrem);
    stub_slot(table.knotrem_notol);
    stub_slot(table.setValueTr_Point1d);
    stub_slot(table.setValueTr_tuple);
    stub_slot(table.setValueAm_Point1d);
    stub_slot(table.setValueAm_tuple);
    for (const char* name : {"c_splcsum", "c_splcmul", "rshift", "ashift", "hscale", "adapt",
                             "knotins", "knotref", "knotrem", "knotsrem", "knotrem_notol",
                             "setValueTr", "setValueAm"})
        parts.methods.push_back(stub_method(name));
}

}  // namespace trajmodel
