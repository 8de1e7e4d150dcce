#pragma once
// BufferCode: the statement language of world generation. A script hands a program text to the
// chunk buffer's code object (CompileCode); the compiler turns it into one list of stack byte
// code, and RunCodeArea runs that list once for every unit of an area, with the unit's chunk and
// world coordinates in the predefined variables xi, yi, mapXi and mapYi. A program computes with
// its own variables only: nothing it does reaches the chunk's units.
//
// The language: declarations (int, double, bool -- a bool is an int), assignments, the binary
// operators * / + - == != > >= < <= and or (no unary operator: minus one is 0 - 1), parentheses,
// the built-in functions (perlin2D and its companions), and if / elseif / else / endif, of which
// exactly one branch runs. A program the compiler accepts never underflows or overflows its value
// stack and never jumps backwards; the environment build checks this again for programs installed
// from a saved configuration, so the interpreter runs without checks of its own.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvnamedlist.h"
#include "utils/kvstack.h"

class Noise;

namespace GeneratorNS {

class BufferCode {
public:
    // 8 bytes read as an int (its low 4 bytes) or as a double.
    union NumElement {
        int32_t i;
        double d;
        NumElement() : d(0.0) {}
    };

    struct Var {
        enum Type : int32_t { INT = 0, DOUBLE = 1 };
        NumElement value;
        int32_t type = INT;
        std::string ToString() const;
    };

    enum Op : int32_t {
        PUSH_FVAR_F = 0,
        PUSH_IVAR_I,
        PUSH_FVAR_I,
        PUSH_IVAR_F,
        PUSH_FCONST,
        PUSH_ICONST,
        POP_I_IVAR,
        POP_F_FVAR,
        POP_F_IVAR,
        POP_I_FVAR,
        TO_DOUBLE,
        TO_DOUBLE_A,
        TO_DOUBLE_X,
        TO_INT_X,
        S_ADD_DOUBLE,
        S_ADD_INT,
        S_SUB_DOUBLE,
        S_SUB_INT,
        S_MUL_DOUBLE,
        S_MUL_INT,
        S_DIV_DOUBLE,
        S_DIV_INT,
        S_G_INT,
        S_G_DOUBLE,
        S_GE_INT,
        S_GE_DOUBLE,
        S_L_INT,
        S_L_DOUBLE,
        S_LE_INT,
        S_LE_DOUBLE,
        S_EQ_INT,
        S_EQ_DOUBLE,
        S_NEQ_INT,
        S_NEQ_DOUBLE,
        S_AND,
        S_OR,
        S_TEST_JUMP,
        S_TEST_N_JUMP,
        S_CALL,
        OP_COUNT
    };

    // Built-in calls of S_CALL.
    enum Call : int32_t { PERLIN_1D = 1, PERLIN_2D = 2, FLOOR = 3, CEIL = 4, ROUND = 5, SQRT = 6 };

    struct Cmd {
        int32_t op = 0;
        int32_t call = 0;
        int32_t varIndex = -1;
        int32_t varIndex2 = -1;
        int32_t next = -1;
        int32_t falseJump = -1;
        int32_t iconst = -1;
        double fconst = -1.0;

        Cmd() = default;
        explicit Cmd(int32_t o) : op(o) {}
        std::string ToString() const;
        bool operator==(const Cmd& o) const
        {
            return op == o.op && call == o.call && varIndex == o.varIndex && varIndex2 == o.varIndex2 &&
                   next == o.next && falseJump == o.falseJump && iconst == o.iconst && fconst == o.fconst;
        }
    };

    struct Statement {
        Kelvane::ArrayList<Cmd> cmds;
    };

    // An "if" not yet closed by its "endif".
    struct ConditionJump {
        int32_t ifTest = -1;
        int32_t elseIndex = -1;
        Kelvane::ArrayList<int32_t> elseifTests;
        // Where a finished branch leaves for the "endif": (command index, true: its falseJump,
        // false: its next), patched when the "endif" is met.
        std::vector<std::pair<int32_t, bool>> exits;
    };

    // A compiled program without its run form: the named variables and the statements.
    struct Config {
        Kelvane::NamedList<Var> vars;
        Kelvane::ArrayList<Statement> statements;
    };

    struct Environment {
        Kelvane::ArrayList<Cmd> commands;
        Kelvane::ArrayList<Var> variables;
        std::string ToString() const;
    };

    // A built-in function of the source language.
    struct FuncInfo {
        Kelvane::IString name;
        int32_t id = 0;
        Kelvane::ArrayList<int32_t> args; // Var::Type of each argument
        bool hasResult = true;
        int32_t resultType = Var::DOUBLE;
    };

    // Largest value stack an installed program may need.
    static constexpr int32_t MAX_STACK_DEPTH = 1 << 16;

    BufferCode();

    // ---- configuration -----------------------------------------------------------------------
    // Empties the configuration and predefines xi, yi, mapXi, mapYi (ints, 0).
    void StartConfiguration();
    // Checks that no "if" is open, then builds and installs the run form and logs its dump.
    void FinishConfiguration();
    // Adds a named variable; a name already defined throws (reported first).
    void DefineVar(const Kelvane::IString& name, const Var& var);
    // Compiles the text into a fresh configuration and installs it; throws on any error, leaving
    // the previous program installed.
    void CompileCode(const std::string& text);
    Config GetConfig() const;
    void SetConfig(const Config& config);

    // ---- running -----------------------------------------------------------------------------
    // Runs the installed program once per unit of the area (columns outer, rows inner) with the
    // coordinates in variables 0-3; (originX, originY) is the chunk's first unit. No program
    // installed (fewer than four variables): std::out_of_range "invalid vector<T> subscript".
    void RunArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t originX, int32_t originY, Noise& noise);
    // Every variable back to the value it was declared with, as after the last install.
    void ResetVariables();
    // The installed program's variable of that name, or null.
    const Var* FindVar(const std::string& name) const;

    // ---- inspection --------------------------------------------------------------------------
    const Environment& GetEnvironment() const { return m_env; }
    const Kelvane::NamedList<Var>& Vars() const { return m_vars; }
    const Kelvane::ArrayList<Statement>& Statements() const { return m_statements; }
    int32_t MaxStackDepth() const { return m_maxStackDepth; }
    // The largest value-stack depth the last compile's expressions reached.
    int32_t CompiledDepth() const { return m_compiledDepth; }
    int32_t OpenConditions() const { return m_conditions.Count(); }

    // A double truncated toward zero; beyond the int range it saturates, NaN gives 0.
    static int32_t DoubleToInt(double value)
    {
        if (value != value) return 0;
        if (value >= 2147483647.0) return INT32_MAX;
        if (value <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(value);
    }

    static Kelvane::ArrayList<Kelvane::IString> Tokenize(const std::string& text);
    static bool IsLegalVarName(const std::string& name);
    static const char* GetOpcodeName(int32_t op);
    static const char* GetCallName(int32_t call);
    static const Kelvane::NamedList<FuncInfo>& GetFuncInfoList();
    static const FuncInfo* FindFuncInfo(const std::string& name);
    static const FuncInfo& GetFuncInfoById(int32_t id);

private:
    struct ExpVar {
        int32_t varIndex = -1;
        Var value;
    };
    struct ExpElement;
    class Compiler;

    // A variable index, or a constant.
    ExpVar ParseOperand(const std::string& token) const;
    void BuildEnvironment();
    // Checks the commands (operations, indices, forward jumps, the value stack on every path) and
    // returns the largest stack depth; throws std::runtime_error describing the first fault.
    int32_t VerifyCommands(const Kelvane::ArrayList<Cmd>& cmds, int32_t variableCount) const;

    Kelvane::NamedList<Var> m_vars;
    Kelvane::ArrayList<Statement> m_statements;
    Kelvane::Stack<ConditionJump> m_conditions;
    Environment m_env;
    int32_t m_maxStackDepth = 0;
    Kelvane::ArrayList<NumElement> m_stack;

    // Beside the environment: the installed variables' names and declared values.
    std::vector<std::string> m_envNames;
    Kelvane::ArrayList<Var> m_initialVariables;
    int32_t m_compiledDepth = 0;
};

} // namespace GeneratorNS
