#pragma once
// The tool grades blocks name ("mineGrade"). The items define them, above the blocks: whoever
// makes the block table hands it a lookup (BlockDataTable::SetToolGrades).
#include <cstdint>
#include <string>

class ToolGradeLookup {
public:
    virtual ~ToolGradeLookup() = default;
    // The priority of a grade name; 0 when unknown.
    virtual int32_t Find(const std::string& name) const = 0;
};
