// Trajectory1d derivative, antiderivative and degree elevation: new trajectories built from
// the receiver's arrays.
#include "model.hpp"

namespace trajmodel {

void install_structure(pz::ClassParts& parts, TrajectoryTable& table) {
    stub_slot(table.derivative);
    stub_slot(table.antiderivative);
    stub_slot(table.degelev);
    for (const char* name : {"derivative", "antiderivative", "degelev"})
        parts.methods.push_back(stub_method(name));
}

}  // namespace trajmodel
