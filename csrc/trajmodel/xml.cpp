// The XML document store of the three classes: loaders, element writers and savexml.
// Not built yet: every slot and method raises NotImplementedError.
#include "model.hpp"

namespace trajmodel {

void install_base_xml(pz::ClassParts& parts, BaseTable& table) {
    stub_slot(table.savexml);
    parts.methods.push_back(stub_method("savexml"));
}

void install_point_xml(pz::ClassParts& parts, PointTable& table) {
    stub_slot(table.base.c_loadxml);
    stub_slot(table.base._getAttrib);
    stub_slot(table.base._addPyZUVOObject);
    stub_slot(table.base._updatePyZUVOObject);
    stub_slot(table.c_loadxml);
    for (const char* name : {"_getAttrib", "_addPyZUVOObject", "_updatePyZUVOObject"})
        parts.methods.push_back(stub_method(name));
    parts.methods.push_back(stub_method("loadxml", METH_STATIC));
}

void install_trajectory_xml(pz::ClassParts& parts, TrajectoryTable& table) {
    stub_slot(table.base.c_loadxml);
    stub_slot(table.base._getAttrib);
    stub_slot(table.base._addPyZUVOObject);
    stub_slot(table.base._updatePyZUVOObject);
    stub_slot(table.c_loadxml);
    for (const char* name : {"_getAttrib", "_addPyZUVOObject", "_updatePyZUVOObject"})
        parts.methods.push_back(stub_method(name));
    parts.methods.push_back(stub_method("loadxml", METH_STATIC));
}

}  // namespace trajmodel
