// The statement language's run form: building and checking the environment, its dump, and the
// interpreter that runs it over an area.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "utils/kvlog.h"
#include "worldgen/buffercode.h"
#include "worldgen/noise.h"

using Kelvane::IString;

namespace GeneratorNS {

namespace {

// The order must follow the opcode enum, because GetOpcodeName indexes this table directly by
// opcode. With fewer names than OP_COUNT the last entries would be null pointers, and
// Cmd::ToString would build a std::string from null.
const char* const kOpNames[BufferCode::OP_COUNT] = {
    "PUSH_FVAR_F",  "PUSH_IVAR_I",  "PUSH_FVAR_I", "PUSH_IVAR_F",  "PUSH_FCONST", "PUSH_ICONST",  "POP_I_IVAR",
    "POP_F_FVAR",   "POP_F_IVAR",   "POP_I_FVAR",  "TO_DOUBLE",    "TO_DOUBLE_A", "TO_DOUBLE_X",  "TO_INT_X",
    "S_ADD_DOUBLE", "S_ADD_INT",    "S_SUB_DOUBLE", "S_SUB_INT",   "S_MUL_DOUBLE", "S_MUL_INT",   "S_DIV_DOUBLE",
    "S_DIV_INT",    "S_G_INT",      "S_G_DOUBLE",  "S_GE_INT",     "S_GE_DOUBLE", "S_L_INT",      "S_L_DOUBLE",
    "S_LE_INT",     "S_LE_DOUBLE",  "S_EQ_INT",    "S_EQ_DOUBLE",  "S_NEQ_INT",   "S_NEQ_DOUBLE", "S_AND",
    "S_OR",         "S_TEST_JUMP",  "S_TEST_N_JUMP", "S_CALL",
};

// The largest double printed with %lf takes 309 digits before the point and 6 after it, so 512
// bytes hold the number together with its short label.
std::string Format(const char* format, double value)
{
    char buf[512];
    std::snprintf(buf, sizeof(buf), format, value);
    return buf;
}
std::string Format(const char* format, int value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), format, value);
    return buf;
}

// Int arithmetic is done on uint32_t, where overflow is defined, and comes back through here:
// 2147483647 + 1 becomes -2147483648.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Integer division that cannot trap: a zero divisor gives 0, and the most negative int divided by
// -1 gives itself (the quotient wraps, as every other int operation does).
inline int32_t DivideInt(int32_t a, int32_t b)
{
    if (b == 0) return 0;
    if (b == -1) return Wrap(0u - static_cast<uint32_t>(a));
    // Rounds toward zero: -7 / 2 gives -3, not -4.
    return a / b;
}

} // namespace

// The dump also prints commands that no path reaches, whose opcode VerifyCommands has not looked
// at, so an opcode outside the table gives an empty name here.
const char* BufferCode::GetOpcodeName(int32_t op) { return op >= 0 && op < OP_COUNT ? kOpNames[op] : ""; }

const char* BufferCode::GetCallName(int32_t call)
{
    switch (call) {
    case PERLIN_1D: return "PERLIN_1D";
    case PERLIN_2D: return "PERLIN_2D";
    case FLOOR: return "FLOOR";
    case CEIL: return "CEIL";
    case ROUND: return "ROUND";
    case SQRT: return "SQRT";
    default: return "";
    }
}

std::string BufferCode::Var::ToString() const
{
    if (type == INT) return Format("int(%d)", value.i);
    if (type == DOUBLE) return Format("double(%lf)", value.d);
    return std::string();
}

// A field that holds its unused mark (-1, or 0 for call) is left out. A PUSH_ICONST printed
// without iconst therefore pushes -1.
std::string BufferCode::Cmd::ToString() const
{
    std::string s = GetOpcodeName(op);
    if (varIndex != -1) s += Format(" varIndex:%d", varIndex);
    if (varIndex2 != -1) s += Format(" varIndex2:%d", varIndex2);
    if (next != -1) s += Format(" next:%d", next);
    if (falseJump != -1) s += Format(" falseJump:%d", falseJump);
    if (iconst != -1) s += Format(" iconst:%d", iconst);
    if (fconst != -1.0) s += Format(" fconst:%lf", fconst);
    if (call != 0) s += std::string(" call:") + GetCallName(call);
    return s;
}

// The printed numbers are the ones that varIndex, next and falseJump refer to, so a dumped program
// can be followed by hand.
std::string BufferCode::Environment::ToString() const
{
    std::string s = "\nCmd Envirment:\nvars:\n";
    for (int i = 0; i < variables.Count(); ++i) s += Format("%d - ", i) + variables[i].ToString() + "\n";
    s += "\ncommands:\n";
    for (int i = 0; i < commands.Count(); ++i) s += Format("%d - ", i) + commands[i].ToString() + "\n";
    return s;
}

// Walks the commands once, front to back, and works out the stack depth before each reachable one.
// One pass is enough because jumps lead forward, so whatever leads to a command has been handled
// before it. Two PUSH_ICONST, S_ADD_INT and POP_I_IVAR see depths 0, 1, 2 and 1, end at 0 and
// return 2. RunArea sizes its stack by that result and does not check it while running. Whether a
// slot holds an int or a double is not tested.
int32_t BufferCode::VerifyCommands(const Kelvane::ArrayList<Cmd>& cmds, int32_t variableCount) const
{
    const int32_t n = cmds.Count();
    // One entry more than there are commands: index n stands for the end of the program, which is
    // a legal jump target. -1 marks a place no path has reached yet.
    std::vector<int32_t> depthAt(static_cast<size_t>(n) + 1, -1);
    depthAt[0] = 0;
    int32_t largest = 0;
    auto fault = [](int32_t i, const char* what) {
        throw std::runtime_error(IString("command %d: %s", i, what).Str());
    };
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = depthAt[static_cast<size_t>(i)];
        if (d < 0) continue; // never reached
        const Cmd& c = cmds[i];
        int32_t need = 0, after = d;
        // Depends on the enum order: the opcodes from PUSH_FVAR_F to POP_I_FVAR use varIndex,
        // except the two constant pushes. RunArea indexes the variables without a check, so a bad
        // index has to stop here.
        const bool variable = c.op <= POP_I_FVAR && c.op >= PUSH_FVAR_F && c.op != PUSH_FCONST && c.op != PUSH_ICONST;
        if (variable && (c.varIndex < 0 || c.varIndex >= variableCount)) fault(i, "no such variable");
        switch (c.op) {
        case PUSH_FVAR_F:
        case PUSH_IVAR_I:
        case PUSH_FVAR_I:
        case PUSH_IVAR_F:
        case PUSH_FCONST:
        case PUSH_ICONST: after = d + 1; break;
        case POP_I_IVAR:
        case POP_F_FVAR:
        case POP_F_IVAR:
        case POP_I_FVAR: need = 1, after = d - 1; break;
        case TO_DOUBLE: need = 1; break;
        case TO_DOUBLE_A: need = 2; break;
        case TO_DOUBLE_X:
        case TO_INT_X:
            // iconst counts down from the top, 1 being the top itself. 0 would name the slot above
            // it, which holds no value.
            if (c.iconst < 1) fault(i, "a conversion below the top of the stack");
            need = c.iconst;
            break;
        // The condition is popped on both outcomes, so both targets start one value lower.
        case S_TEST_JUMP:
        case S_TEST_N_JUMP: need = 1, after = d - 1; break;
        case S_CALL:
            // PERLIN_2D turns two values into one; the other known calls replace the top in place.
            // An unknown call number needs nothing and changes nothing, which is also how RunArea
            // treats it.
            if (c.call == PERLIN_2D) need = 2, after = d - 1;
            else if (c.call >= PERLIN_1D && c.call <= SQRT) need = 1;
            break;
        default:
            if (c.op < S_ADD_DOUBLE || c.op > S_OR) fault(i, "no such operation");
            need = 2, after = d - 1;
            break;
        }
        if (d < need) fault(i, "the value stack runs empty");
        if (after > largest) largest = after;
        if (largest > MAX_STACK_DEPTH) fault(i, "the value stack grows too deep");
        auto reach = [&](int32_t target) {
            // Only forward jumps: every run of a program ends.
            if (target <= i || target > n) fault(i, "a jump that does not lead forward");
            int32_t& slot = depthAt[static_cast<size_t>(target)];
            // The first path to arrive fixes the depth and later ones must agree. If one branch
            // left one value and the other none, the commands after the join would address
            // different slots depending on the path.
            if (slot == -1) slot = after;
            else if (slot != after) fault(i, "paths meet with different stack depths");
        };
        if (c.next != -1) reach(c.next);
        else reach(i + 1);
        if (c.op == S_TEST_JUMP || c.op == S_TEST_N_JUMP) reach(c.falseJump);
    }
    if (depthAt[static_cast<size_t>(n)] > 0) fault(n, "values are left on the stack at the end");
    return largest;
}

// Joins the statements into one program in a local environment and touches the members after the
// check has passed, so a rejected program does not replace the one in use.
void BufferCode::BuildEnvironment()
{
    Environment env;
    // The position in m_vars becomes the variable's index in the environment, in m_envNames and in
    // the commands' varIndex, so the three must keep the same order.
    for (int i = 0; i < m_vars.Count(); ++i) env.variables.Add(m_vars[i].value);
    for (int s = 0; s < m_statements.Count(); ++s) {
        try {
            // Commands are copied as they are. RunArea takes next and falseJump as indexes into
            // the joined list, so they must already count from the start of the first statement.
            for (const Cmd& c : m_statements[s].cmds) env.commands.Add(c);
        } catch (const std::exception& e) {
            Kelvane::ReportAndThrow("Statements %d(Total:%d) complie failed: %s", s, m_statements.Count(), e.what());
        }
    }
    int32_t depth = 0;
    try {
        depth = VerifyCommands(env.commands, env.variables.Count());
    } catch (const std::exception& e) {
        // Only a configuration that no compile made can fail here; its commands form one list.
        Kelvane::ReportAndThrow("Statements %d(Total:%d) complie failed: %s", m_statements.Count() > 0 ? 0 : -1,
                                m_statements.Count(), e.what());
    }
    m_env = std::move(env);
    m_maxStackDepth = depth;
    // Taken from m_env because env has been moved from. ResetVariables goes back to this copy.
    m_initialVariables = m_env.variables;
    m_envNames.clear();
    for (int i = 0; i < m_vars.Count(); ++i) m_envNames.push_back(m_vars[i].name.Str());
    // The compiled program, for whoever debugs a generator: every world prints it.
    Kelvane::Log::ServerDebug("%s", m_env.ToString().c_str());
}

void BufferCode::ResetVariables()
{
    // The copy is used when it has as many variables as the environment; otherwise the values stay
    // as they are.
    if (m_initialVariables.Count() == m_env.variables.Count()) m_env.variables = m_initialVariables;
}

// The first variable of that name wins, and an unknown name gives null. The pointer leads into
// m_env.variables, so it must not be kept across BuildEnvironment, which replaces that list.
const BufferCode::Var* BufferCode::FindVar(const std::string& name) const
{
    for (size_t i = 0; i < m_envNames.size(); ++i)
        if (m_envNames[i] == name) return &m_env.variables[static_cast<int>(i)];
    return nullptr;
}

// Runs the whole program once for each unit, column by column. Variables other than the first four
// keep their values from one unit to the next, so the order of the loops can change the result.
// Stack and variable accesses rely on the checks in VerifyCommands.
void BufferCode::RunArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t originX, int32_t originY,
                         Noise& noise)
{
    // The first four variables receive the position below, so they must exist before anything is
    // written.
    if (m_env.variables.Count() < 4) throw std::out_of_range("invalid vector<T> subscript");
    m_stack.Resize(m_maxStackDepth > 0 ? m_maxStackDepth : 1);
    NumElement* const st = m_stack.Data();
    Var* const vars = m_env.variables.Data();
    const Cmd* const cmds = m_env.commands.Data();
    const int32_t n = m_env.commands.Count();
    for (int32_t u = x; u < x + width; ++u) {
        for (int32_t v = y; v < y + height; ++v) {
            // Variables 0 and 1 hold the position in the chunk, 2 and 3 the world position: origin
            // -100 and u 3 give -97. They are set again for each unit, so a value the program
            // assigns to them lasts for one run.
            vars[0].value.i = u;
            vars[1].value.i = v;
            vars[2].value.i = Wrap(static_cast<uint32_t>(originX) + static_cast<uint32_t>(u));
            vars[3].value.i = Wrap(static_cast<uint32_t>(originY) + static_cast<uint32_t>(v));
            int32_t sp = 0; // st[sp - 1] is the top
            int32_t pc = 0;
            while (pc < n) {
                const Cmd& c = cmds[pc];
                // Where the run goes on unless a test below picks its jump target instead.
                int32_t to = c.next != -1 ? c.next : pc + 1;
                switch (c.op) {
                case PUSH_FVAR_F: st[sp++].d = vars[c.varIndex].value.d; break;
                case PUSH_IVAR_I: st[sp++].i = vars[c.varIndex].value.i; break;
                case PUSH_FVAR_I: st[sp++].i = DoubleToInt(vars[c.varIndex].value.d); break;
                case PUSH_IVAR_F: st[sp++].d = static_cast<double>(vars[c.varIndex].value.i); break;
                case PUSH_FCONST: st[sp++].d = c.fconst; break;
                case PUSH_ICONST: st[sp++].i = c.iconst; break;
                case POP_I_IVAR: vars[c.varIndex].value.i = st[--sp].i; break;
                case POP_F_FVAR: vars[c.varIndex].value.d = st[--sp].d; break;
                case POP_F_IVAR: vars[c.varIndex].value.i = DoubleToInt(st[--sp].d); break;
                case POP_I_FVAR: vars[c.varIndex].value.d = static_cast<double>(st[--sp].i); break;
                case TO_DOUBLE: st[sp - 1].d = static_cast<double>(st[sp - 1].i); break;
                // For an int on the left of a double: the stack 3, 0.5 becomes 3.0, 0.5, and a
                // double operation can then read both.
                case TO_DOUBLE_A: st[sp - 2].d = static_cast<double>(st[sp - 2].i); break;
                case TO_DOUBLE_X: st[sp - c.iconst].d = static_cast<double>(st[sp - c.iconst].i); break;
                case TO_INT_X: st[sp - c.iconst].i = DoubleToInt(st[sp - c.iconst].d); break;
// The right operand is on top: pushing 7 and then 2 makes S_SUB_INT give 5. Both are copied out
// first because EXPR writes over the left operand's slot, and a double comparison writes an int
// there.
#define KV_BINARY(OP, FIELD, EXPR)                                                                   \
    case OP: {                                                                                      \
        const auto b = st[sp - 1].FIELD;                                                            \
        const auto a = st[sp - 2].FIELD;                                                            \
        EXPR;                                                                                       \
        --sp;                                                                                       \
        break;                                                                                      \
    }
                    // Int results wrap. A double divided by zero gives infinity or NaN, where
                    // DivideInt gives 0. Comparisons leave an int 0 or 1 for the tests, and S_AND
                    // and S_OR find both sides already computed, so they skip nothing.
                    KV_BINARY(S_ADD_DOUBLE, d, st[sp - 2].d = a + b)
                    KV_BINARY(S_ADD_INT, i, st[sp - 2].i = Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)))
                    KV_BINARY(S_SUB_DOUBLE, d, st[sp - 2].d = a - b)
                    KV_BINARY(S_SUB_INT, i, st[sp - 2].i = Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)))
                    KV_BINARY(S_MUL_DOUBLE, d, st[sp - 2].d = a * b)
                    KV_BINARY(S_MUL_INT, i, st[sp - 2].i = Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)))
                    KV_BINARY(S_DIV_DOUBLE, d, st[sp - 2].d = a / b)
                    KV_BINARY(S_DIV_INT, i, st[sp - 2].i = DivideInt(a, b))
                    KV_BINARY(S_G_INT, i, st[sp - 2].i = a > b ? 1 : 0)
                    KV_BINARY(S_G_DOUBLE, d, st[sp - 2].i = a > b ? 1 : 0)
                    KV_BINARY(S_GE_INT, i, st[sp - 2].i = a >= b ? 1 : 0)
                    KV_BINARY(S_GE_DOUBLE, d, st[sp - 2].i = a >= b ? 1 : 0)
                    KV_BINARY(S_L_INT, i, st[sp - 2].i = a < b ? 1 : 0)
                    KV_BINARY(S_L_DOUBLE, d, st[sp - 2].i = a < b ? 1 : 0)
                    KV_BINARY(S_LE_INT, i, st[sp - 2].i = a <= b ? 1 : 0)
                    KV_BINARY(S_LE_DOUBLE, d, st[sp - 2].i = a <= b ? 1 : 0)
                    KV_BINARY(S_EQ_INT, i, st[sp - 2].i = a == b ? 1 : 0)
                    KV_BINARY(S_EQ_DOUBLE, d, st[sp - 2].i = a == b ? 1 : 0)
                    KV_BINARY(S_NEQ_INT, i, st[sp - 2].i = a != b ? 1 : 0)
                    KV_BINARY(S_NEQ_DOUBLE, d, st[sp - 2].i = a != b ? 1 : 0)
                    KV_BINARY(S_AND, i, st[sp - 2].i = (a != 0 && b != 0) ? 1 : 0)
                    KV_BINARY(S_OR, i, st[sp - 2].i = (a != 0 || b != 0) ? 1 : 0)
#undef KV_BINARY
                case S_TEST_JUMP:
                    // Both tests keep their target in falseJump: this one takes it on a non-zero
                    // value, S_TEST_N_JUMP on zero.
                    if (st[--sp].i != 0) to = c.falseJump;
                    break;
                case S_TEST_N_JUMP:
                    if (st[--sp].i == 0) to = c.falseJump;
                    break;
                case S_CALL:
                    switch (c.call) {
                    case PERLIN_1D: st[sp - 1].d = noise.Perlin1D(st[sp - 1].d); break;
                    case PERLIN_2D:
                        // The first coordinate was pushed first and lies below the second; the
                        // result takes its slot.
                        st[sp - 2].d = noise.Perlin2D(st[sp - 2].d, st[sp - 1].d);
                        --sp;
                        break;
                    case FLOOR: st[sp - 1].d = std::floor(st[sp - 1].d); break;
                    case CEIL: st[sp - 1].d = std::ceil(st[sp - 1].d); break;
                    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
                    case ROUND: st[sp - 1].d = std::round(st[sp - 1].d); break;
                    case SQRT: st[sp - 1].d = std::sqrt(st[sp - 1].d); break;
                    default: break;
                    }
                    break;
                default: break;
                }
                pc = to;
            }
        }
    }
}

} // namespace GeneratorNS
