// Trajectory1d evaluation: values and derivatives at a point, over an increasing array in
// place, and the call operator on any points.
#include "model.hpp"

namespace trajmodel {

void install_evaluation(pz::ClassParts& parts, TrajectoryTable& table) {
    stub_slot(table.peval);
    stub_slot(table.ceval);
    stub_slot(table.dpeval);
    stub_slot(table.dceval);
    for (const char* name : {"peval", "ceval", "dpeval", "dceval"})
        parts.methods.push_back(stub_method(name));
}

}  // namespace trajmodel
