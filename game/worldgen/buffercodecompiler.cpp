// The statement language's compiler: tokens, operands, the statement walk, expressions (an
// operator-precedence parse to postfix), their type check and conversions, code generation and
// the jumps of if / elseif / else / endif.
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/kvscriptnotify.h"
#include "utils/kvexception.h"
#include "worldgen/buffercode.h"

using Kelvane::IString;

namespace GeneratorNS {

namespace {

// Tags for the elements of a postfix list. OPEN_PAREN is the exception: it lives on
// ParseExpression's operator stack alone and never reaches the output, because a "(" still open at
// the end of an expression is an error.
enum ExpOp : int32_t {
    OPERAND = 0,
    OPEN_PAREN = 1,
    ADD = 3,
    SUB = 4,
    MUL = 5,
    DIV = 6,
    EQ = 7,
    NEQ = 8,
    GT = 9,
    GE = 10,
    LT = 11,
    LE = 12,
    AND = 13,
    OR = 14,
    CALL = 15,
};

// A higher precedence binds tighter. logical marks the operators that need int operands, and
// boolResult those whose result is an int whatever the operand types were.
struct OperatorInfo {
    int32_t op;
    int32_t precedence;
    bool logical;
    bool boolResult;
};

const std::unordered_map<std::string, OperatorInfo>& OperatorTable()
{
    // InfoOfOp keeps pointers into these rows, so the table has to stay unchanged once it is
    // built.
    static const std::unordered_map<std::string, OperatorInfo> table{
        {"*", {MUL, 4, false, false}},  {"/", {DIV, 4, false, false}},  {"+", {ADD, 3, false, false}},
        {"-", {SUB, 3, false, false}},  {"==", {EQ, 2, false, true}},   {"!=", {NEQ, 2, false, true}},
        {">", {GT, 2, false, true}},    {">=", {GE, 2, false, true}},   {"<", {LT, 2, false, true}},
        {"<=", {LE, 2, false, true}},   {"and", {AND, 1, true, true}},  {"or", {OR, 1, true, true}},
    };
    return table;
}

// The op's row; an op outside the table is a broken compiler, reported as the tables do.
const OperatorInfo& InfoOfOp(int32_t op)
{
    static const std::unordered_map<int32_t, const OperatorInfo*> byOp = [] {
        std::unordered_map<int32_t, const OperatorInfo*> m;
        for (const auto& row : OperatorTable()) m[row.second.op] = &row.second;
        return m;
    }();
    auto it = byOp.find(op);
    if (it == byOp.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return *it->second;
}

const char* OpText(int32_t op)
{
    for (const auto& row : OperatorTable())
        if (row.second.op == op) return row.first.c_str();
    return "?";
}

// A "," ends an assignment just as ";" does, so "a = 1, b = 2;" is two statements. ParseExpression
// stops at any of the three, and its caller decides whether the one found fits.
bool IsTerminator(const std::string& token) { return token == ";" || token == "," || token == "then"; }

// The type of a declaration keyword, or -1.
int32_t TypeOfName(const std::string& token)
{
    // bool shares INT, so nothing forces a bool to 0 or 1: "bool b = 5;" stores 5.
    static const std::unordered_map<std::string, int32_t> types{
        {"int", BufferCode::Var::INT}, {"double", BufferCode::Var::DOUBLE}, {"bool", BufferCode::Var::INT}};
    auto it = types.find(token);
    return it == types.end() ? -1 : it->second;
}

// and / or have a single command each and ignore intOperation. TypeCheck has already requested int
// operands for them, even where it marks the operation as double.
int32_t SelectOperatorCommand(int32_t op, bool intOperation)
{
    switch (op) {
    case ADD: return intOperation ? BufferCode::S_ADD_INT : BufferCode::S_ADD_DOUBLE;
    case SUB: return intOperation ? BufferCode::S_SUB_INT : BufferCode::S_SUB_DOUBLE;
    case MUL: return intOperation ? BufferCode::S_MUL_INT : BufferCode::S_MUL_DOUBLE;
    case DIV: return intOperation ? BufferCode::S_DIV_INT : BufferCode::S_DIV_DOUBLE;
    case EQ: return intOperation ? BufferCode::S_EQ_INT : BufferCode::S_EQ_DOUBLE;
    case NEQ: return intOperation ? BufferCode::S_NEQ_INT : BufferCode::S_NEQ_DOUBLE;
    case GT: return intOperation ? BufferCode::S_G_INT : BufferCode::S_G_DOUBLE;
    case GE: return intOperation ? BufferCode::S_GE_INT : BufferCode::S_GE_DOUBLE;
    case LT: return intOperation ? BufferCode::S_L_INT : BufferCode::S_L_DOUBLE;
    case LE: return intOperation ? BufferCode::S_LE_INT : BufferCode::S_LE_DOUBLE;
    case AND: return BufferCode::S_AND;
    case OR: return BufferCode::S_OR;
    default: throw std::runtime_error("Cannot get key from dictionary.");
    }
}

// A number's leading digits as an int; digits beyond the int range saturate.
int32_t LeadingInt(const std::string& token)
{
    // The 64-bit accumulator is checked after each digit, so it cannot overflow before the limit
    // is noticed: "2147483648" returns 2147483647. The scan ends at the first non-digit, so "12ab"
    // gives 12.
    int64_t v = 0;
    size_t i = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
        v = v * 10 + (token[i] - '0');
        if (v > INT32_MAX) return INT32_MAX;
        ++i;
    }
    return static_cast<int32_t>(v);
}

// The value of a decimal token (digits, one '.', digits, an optional trailing 'f'), read in the C
// locale whatever the process's locale.
double DecimalValue(const std::string& token)
{
    size_t end = token.size();
    if (end > 0 && token[end - 1] == 'f') --end;
    double value = 0.0;
    const char* first = token.c_str();
    // The fixed format accepts no exponent. A text that yields no number, such as a lone ".",
    // takes the error path and gives 0.0.
    const auto result = std::from_chars(first, first + end, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return 0.0;
    return value;
}

[[noreturn]] void Fail(const IString& text) { throw Kelvane::Exception(text); }

} // namespace

// ---- static tables ---------------------------------------------------------------------------

const Kelvane::NamedList<BufferCode::FuncInfo>& BufferCode::GetFuncInfoList()
{
    static const Kelvane::NamedList<FuncInfo> list = [] {
        Kelvane::NamedList<FuncInfo> l;
        // Arguments and results are all doubles, so an int passed to a built-in is marked for
        // conversion by TypeCheck, and storing a result in an int variable converts it back.
        auto add = [&l](const char* name, int32_t id, int args) {
            FuncInfo f;
            f.name = IString(name);
            f.id = id;
            for (int i = 0; i < args; ++i) f.args.Add(Var::DOUBLE);
            f.hasResult = true;
            f.resultType = Var::DOUBLE;
            l.Add(f.name, f);
        };
        // perlin2D first: the call every program written for the language uses. The other built-in
        // calls of the byte code join under the same style of name, and under the call names the
        // byte code's dump shows.
        add("perlin2D", PERLIN_2D, 2);
        add("perlin1D", PERLIN_1D, 1);
        add("floor", FLOOR, 1);
        add("ceil", CEIL, 1);
        add("round", ROUND, 1);
        add("sqrt", SQRT, 1);
        add("PERLIN_1D", PERLIN_1D, 1);
        add("PERLIN_2D", PERLIN_2D, 2);
        add("FLOOR", FLOOR, 1);
        add("CEIL", CEIL, 1);
        add("ROUND", ROUND, 1);
        add("SQRT", SQRT, 1);
        return l;
    }();
    return list;
}

const BufferCode::FuncInfo* BufferCode::FindFuncInfo(const std::string& name)
{
    return GetFuncInfoList().Find(name.c_str());
}

const BufferCode::FuncInfo& BufferCode::GetFuncInfoById(int32_t id)
{
    // Two names can share one id, and emplace keeps the first, so the order of the add calls
    // decides which name stands for an id. Both rows of an id must have the same argument count,
    // because ValuesLeft and TypeCheck look calls up here by id and not by the name the program
    // used.
    static const std::unordered_map<int32_t, int> byId = [] {
        std::unordered_map<int32_t, int> m;
        const auto& list = GetFuncInfoList();
        for (int i = 0; i < list.Count(); ++i) m.emplace(list[i].value.id, i); // the first name of an id
        return m;
    }();
    auto it = byId.find(id);
    if (it == byId.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return GetFuncInfoList()[it->second].value;
}

// ---- tokens and operands ---------------------------------------------------------------------

Kelvane::ArrayList<IString> BufferCode::Tokenize(const std::string& text)
{
    // Each of these characters is a token of its own even without spaces around it: "a>=b*2;"
    // becomes a, >=, b, *, 2 and ;. As a minus is always split off, "1-2" is three tokens and
    // never a number followed by a signed one.
    static const char kSingles[] = "()=+-*/!><,;";
    std::string spaced;
    spaced.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            spaced += ' ';
            continue;
        }
        // strchr also finds the terminating zero of kSingles, so a zero byte in the text must be
        // ruled out first.
        if (c != '\0' && std::strchr(kSingles, c)) {
            const char n = i + 1 < text.size() ? text[i + 1] : '\0';
            // The second character is taken together with the first, otherwise "==" would arrive
            // as two assignments signs and ">=" as a comparison followed by "=".
            if (n == '=' && (c == '=' || c == '!' || c == '>' || c == '<')) {
                spaced += ' ';
                spaced += c;
                spaced += n;
                spaced += ' ';
                ++i;
            } else {
                spaced += ' ';
                spaced += c;
                spaced += ' ';
            }
            continue;
        }
        spaced += c;
    }
    Kelvane::ArrayList<IString> tokens;
    size_t start = 0;
    while (start < spaced.size()) {
        const size_t space = spaced.find(' ', start);
        const size_t end = space == std::string::npos ? spaced.size() : space;
        // Neighbouring spaces leave empty stretches, which are dropped here, so the compiler never
        // sees an empty token.
        if (end > start) tokens.Add(IString(spaced.substr(start, end - start)));
        start = end + 1;
    }
    return tokens;
}

// A digit may come first, so "5" passes as a name. ParseOperand's lookup order then settles what a
// 5 in an expression means.
bool BufferCode::IsLegalVarName(const std::string& name)
{
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Called from TypeCheck, when the variables declared so far are already in m_vars. A declared name
// is added before its own initial expression is read, so "int a = a + 1;" finds a. For a variable
// just the index and the type are filled in; its value is known at run time only.
BufferCode::ExpVar BufferCode::ParseOperand(const std::string& token) const
{
    ExpVar out;
    // Defined names first: a variable named true, or 5, hides the constant.
    for (int i = 0; i < m_vars.Count(); ++i) {
        if (m_vars[i].name.Str() == token) {
            out.varIndex = i;
            out.value.type = m_vars[i].value.type;
            return out;
        }
    }
    if (token == "true" || token == "false") {
        out.value.type = Var::INT;
        out.value.value.i = token == "true" ? 1 : 0;
        return out;
    }
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    const size_t afterSign = i;
    bool dot = false;
    bool stopped = false;
    // A token is a double only if the scan reaches its end and has met one '.'. An 'f' counts
    // solely as the last character after a dot: "1.5f" is the double 1.5, while "2f" stops at the
    // f and becomes the int 2.
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (c == 'f' && dot && i + 1 == token.size()) continue;
        stopped = true;
        break;
    }
    if (dot && !stopped && token.size() > afterSign) {
        const double magnitude = DecimalValue(token.substr(afterSign));
        out.value.type = Var::DOUBLE;
        out.value.value.d = afterSign > 0 && token[0] == '-' ? -magnitude : magnitude;
        return out;
    }
    out.value.type = Var::INT;
    // The leading digits (no digit: 0).
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        const int32_t v = LeadingInt(token.substr(1));
        out.value.value.i = token[0] == '-' ? -v : v;
    } else {
        out.value.value.i = LeadingInt(token);
    }
    return out;
}

// ---- the compiler ----------------------------------------------------------------------------

struct BufferCode::ExpElement {
    int32_t op = OPERAND;
    std::string text;
    // Empty until TypeCheck resolves text; Generate reads it afterwards.
    ExpVar operand;
    int32_t funcId = 0;
    // The next two are set on an operand, whose push command can deliver the other type directly.
    // The left / right flags further down are set on an operator, for a side that is itself a
    // computed result and has to be converted on the stack.
    bool pushAsDouble = false;
    bool pushAsInt = false;
    bool doubleOperation = false;
    bool leftToDouble = false;
    bool rightToDouble = false;
    bool leftToInt = false;
    bool rightToInt = false;
    std::vector<int32_t> argConversions; // 0 none, 1 to int, 2 to double
};

// Walks the tokens once and appends commands to one flat list, so jump targets are plain indices
// into it. Each expression goes through ParseExpression, TypeCheck and Generate in that order.
// Variables and open ifs are kept in the BufferCode itself, which therefore must be freshly
// started before Run.
class BufferCode::Compiler {
public:
    Compiler(BufferCode& code, const Kelvane::ArrayList<IString>& tokens) : m_code(code), m_tokens(tokens) {}

    void Run()
    {
        // START takes a keyword or a known variable. A declaration passes through DECL_NAME and
        // EQUALS, an assignment through EQUALS, and a condition goes straight to EXPRESSION, which
        // reads up to the terminator and returns to START.
        enum State { START, DECL_NAME, EQUALS, EXPRESSION };
        State state = START;
        int32_t pendingType = Var::INT;
        int pos = 0;
        const int count = m_tokens.Count();
        while (pos < count) {
            const std::string& token = m_tokens[pos].Str();
            switch (state) {
            case START: {
                const int32_t type = TypeOfName(token);
                if (type >= 0) {
                    pendingType = type;
                    state = DECL_NAME;
                } else if (token == "if") {
                    // No ConditionJump is opened yet: the test command it has to point at exists
                    // only after CloseStatement has generated the condition.
                    m_kind = IF;
                    state = EXPRESSION;
                } else if (token == "elseif") {
                    // Must come first. It makes sure an if is open, which Top relies on, and it
                    // collects the exits of the finished branch while that branch is still the end
                    // of the command list.
                    BranchEnds("elseif");
                    ConditionJump& top = m_code.m_conditions.Top();
                    if (top.elseIndex != -1) Fail("WorldGenCode Error: 'elseif' after 'else'.");
                    // When the previous test fails, control goes to the next command to be
                    // emitted, which is the first one of this elseif's condition.
                    PatchLastTest(top, Count());
                    m_kind = ELSEIF;
                    state = EXPRESSION;
                } else if (token == "else") {
                    BranchEnds("else");
                    ConditionJump& top = m_code.m_conditions.Top();
                    if (top.elseIndex != -1) Fail("WorldGenCode Error: a second 'else' for one 'if'.");
                    // else emits no command. The index doubles as the mark that an else was seen,
                    // which rejects a later elseif or else of the same if.
                    top.elseIndex = Count();
                    PatchLastTest(top, Count());
                } else if (token == "endif") {
                    if (m_code.m_conditions.Count() == 0) Fail("WorldGenCode Error: 'endif' without an open 'if'.");
                    ConditionJump top = m_code.m_conditions.Pop();
                    // With an else, the last test already leads to the else branch; without one, a
                    // failed test has to skip to the endif.
                    if (top.elseIndex == -1) PatchLastTest(top, Count());
                    // For "if a then x = 1; else x = 2; endif" the commands are 0 push a, 1 test,
                    // 2 push 1, 3 pop x, 4 push 2, 5 pop x. The else set the test's falseJump to 4
                    // and recorded command 3 as an exit; here its next becomes 6, past the else
                    // branch. A target may equal the list's size when the endif closes the
                    // program.
                    for (const auto& exit : top.exits) {
                        Cmd& c = m_cmds[exit.first];
                        (exit.second ? c.falseJump : c.next) = Count();
                    }
                } else {
                    // Keywords are compared before variable names, so a keyword at the start of a
                    // statement keeps its meaning.
                    const int index = IndexOfVar(token);
                    if (index >= 0) {
                        m_target = index;
                        m_kind = ASSIGN;
                        state = EQUALS;
                    }
                    // anything else is skipped
                }
                ++pos;
                break;
            }
            case DECL_NAME: {
                if (!IsLegalVarName(token)) Fail(IString("Illegal variable name: %s", token.c_str()));
                Var v;
                v.type = pendingType;
                if (pendingType == Var::DOUBLE) v.value.d = 0.0;
                else v.value.i = 0;
                // The variable is added with a zero before its expression is compiled. The "=" is
                // mandatory, so a declaration always carries an assignment, and that assignment
                // runs again each time control reaches it.
                m_code.DefineVar(m_tokens[pos], v);
                m_target = m_code.m_vars.Count() - 1;
                m_kind = ASSIGN;
                state = EQUALS;
                ++pos;
                break;
            }
            case EQUALS:
                if (token != "=") Fail("Variable assignment missing '='");
                state = EXPRESSION;
                ++pos;
                break;
            case EXPRESSION: {
                std::vector<ExpElement> postfix;
                // stop is the index of the token that ended the expression, or the token count at
                // the end of the text. The token itself is judged by CloseStatement and then
                // skipped.
                int stop = ParseExpression(pos, postfix);
                CloseStatement(postfix, stop);
                pos = stop + 1;
                state = START;
                break;
            }
            }
        }
    }

    Kelvane::ArrayList<Cmd>& Commands() { return m_cmds; }
    int32_t LargestDepth() const { return m_largestDepth; }

private:
    enum Kind { ASSIGN, IF, ELSEIF };

    int32_t Count() const { return m_cmds.Count(); }

    int IndexOfVar(const std::string& name) const
    {
        for (int i = 0; i < m_code.m_vars.Count(); ++i)
            if (m_code.m_vars[i].name.Str() == name) return i;
        return -1;
    }

    static int32_t LastTest(const ConditionJump& c)
    {
        // Of a chain's tests just the latest still has an unset falseJump; each elseif or else
        // patched the one before it.
        return c.elseifTests.Count() > 0 ? c.elseifTests[c.elseifTests.Count() - 1] : c.ifTest;
    }
    void PatchLastTest(ConditionJump& c, int32_t target) { m_cmds[LastTest(c)].falseJump = target; }

    // A branch ends where an elseif or an else begins: every way out of it -- falling off its last
    // command (or off its test when it has none), and the jumps of closed inner ifs that land just
    // past it -- must lead to the endif instead of into the next branch.
    void BranchEnds(const char* keyword)
    {
        if (m_code.m_conditions.Count() == 0)
            Fail(IString("WorldGenCode Error: '%s' without an open 'if'.", keyword));
        ConditionJump& top = m_code.m_conditions.Top();
        if (top.elseIndex != -1) return; // reported by the caller
        const int32_t end = Count();
        const int32_t first = LastTest(top);
        // Starts at the branch's own test and covers the inner ifs too. In "if a then if b then x
        // = 1; endif else x = 2; endif" the else comes at 6: the inner test at 3 has falseJump 6
        // and the pop at 5 falls off the end, so both are recorded and later sent to 8.
        for (int32_t i = first; i < end; ++i) {
            Cmd& c = m_cmds[i];
            if (c.next == end || (c.next == -1 && i == end - 1)) top.exits.emplace_back(i, false);
            // The branch's own test is left out because its false way belongs to the next branch,
            // and PatchLastTest sets it.
            if (i != first && (c.op == S_TEST_N_JUMP || c.op == S_TEST_JUMP) && c.falseJump == end)
                top.exits.emplace_back(i, true);
        }
    }

    // ---- expressions ----

    static bool IsOperator(const std::string& token) { return OperatorTable().count(token) != 0; }

    int ParseExpression(int pos, std::vector<ExpElement>& output)
    {
        // Operators wait here until one of lower or equal precedence, a ")" or the end releases
        // them: "a + b * 2" gives a b 2 * +. The stack and the open count are local, so a call's
        // argument, parsed by recursion, cannot disturb the expression around it.
        std::vector<int32_t> operators;
        int open = 0;
        const int count = m_tokens.Count();
        for (; pos < count; ++pos) {
            const std::string& token = m_tokens[pos].Str();
            if (IsOperator(token)) {
                const OperatorInfo& info = OperatorTable().at(token);
                // Comparing with >= makes equal operators group from the left: "8 - 3 - 2" becomes
                // 8 3 - 2 -, which is 3. With > it would be read as 8 - (3 - 2), which is 7.
                while (!operators.empty() && operators.back() != OPEN_PAREN &&
                       InfoOfOp(operators.back()).precedence >= info.precedence) {
                    PushOp(output, operators.back());
                    operators.pop_back();
                }
                operators.push_back(info.op);
            } else if (token == "(") {
                operators.push_back(OPEN_PAREN);
                ++open;
            } else if (token == ")") {
                // This ")" was not opened here. It either closes the call whose argument is being
                // parsed, or CloseStatement rejects it.
                if (open == 0) break;
                while (!operators.empty() && operators.back() != OPEN_PAREN) {
                    PushOp(output, operators.back());
                    operators.pop_back();
                }
                if (!operators.empty()) operators.pop_back();
                --open;
            } else if (IsTerminator(token)) {
                break;
            } else if (const FuncInfo* f = FindFuncInfo(token);
                       f != nullptr && pos + 2 < count && m_tokens[pos + 1].Str() == "(") {
                // A call: a built-in name, "(" and at least one more token.
                pos = ParseCall(*f, pos + 2, output);
            } else {
                // Operands are kept as text. A built-in name without a "(" after it also ends up
                // here, so it can still be a variable.
                ExpElement e;
                e.op = OPERAND;
                e.text = token;
                output.push_back(std::move(e));
            }
        }
        if (open > 0) Fail("WorldGenCode Error: '(' without its ')'.");
        while (!operators.empty()) {
            PushOp(output, operators.back());
            operators.pop_back();
        }
        return pos;
    }

    static void PushOp(std::vector<ExpElement>& output, int32_t op)
    {
        ExpElement e;
        e.op = op;
        output.push_back(std::move(e));
    }

    // The values a postfix run leaves (-1 when an item lacks its operands).
    static int ValuesLeft(const std::vector<ExpElement>& items, size_t from)
    {
        // Counts as the value stack would, starting at from so that an argument cannot borrow
        // values of the expression before it. For xi yi 2 * the depth goes 1, 2, 3, 2: two values
        // are left.
        int depth = 0;
        for (size_t i = from; i < items.size(); ++i) {
            const ExpElement& e = items[i];
            if (e.op == OPERAND) {
                ++depth;
            } else if (e.op == CALL) {
                const int n = GetFuncInfoById(e.funcId).args.Count();
                if (depth < n) return -1;
                depth = depth - n + 1;
            } else {
                if (depth < 2) return -1;
                --depth;
            }
        }
        return depth;
    }

    int ParseCall(const FuncInfo& f, int pos, std::vector<ExpElement>& output)
    {
        const int n = f.args.Count();
        const int count = m_tokens.Count();
        for (int a = 0; a < n; ++a) {
            const size_t from = output.size();
            // Each argument's postfix lands directly in the caller's output, so perlin2D(xi, yi *
            // 2) becomes xi yi 2 * CALL. An empty argument leaves 0 values and "a b" leaves 2;
            // both are refused.
            pos = ParseExpression(pos, output);
            if (ValuesLeft(output, from) != 1)
                Fail(IString("WorldGenCode Error: argument %d of %s is not one value.", a + 1, f.name.c_str()));
            const bool last = a == n - 1;
            const char* want = last ? ")" : ",";
            // The separator enforces the argument count: too few arguments meet ")" where "," is
            // wanted, too many meet "," where ")" is wanted.
            if (pos >= count || m_tokens[pos].Str() != want)
                Fail(IString("WorldGenCode Error: %s takes %d argument%s.", f.name.c_str(), n, n == 1 ? "" : "s"));
            if (!last) ++pos;
        }
        ExpElement call;
        call.op = CALL;
        call.funcId = f.id;
        call.argConversions.assign(static_cast<size_t>(n), 0);
        output.push_back(std::move(call));
        // Still on the closing ")", which the loop in ParseExpression steps over.
        return pos;
    }

    // ---- type check, code and the statement's end ----

    void Pushed(std::vector<int>& producers, int producer)
    {
        // The size of producers is the number of values on the stack at this point of the
        // expression. The maximum is kept over all statements and ends up in m_compiledDepth.
        producers.push_back(producer);
        if (static_cast<int32_t>(producers.size()) > m_largestDepth) m_largestDepth = static_cast<int32_t>(producers.size());
    }

    // Returns the expression's type.
    int32_t TypeCheck(std::vector<ExpElement>& items)
    {
        // The two lists move together as a model of the value stack: the type of each value, and
        // the index of the operand whose push makes it, or -1 for the result of an operator or
        // call.
        std::vector<ExpVar> types;
        std::vector<int> producers;
        for (size_t i = 0; i < items.size(); ++i) {
            ExpElement& e = items[i];
            if (e.op == OPERAND) {
                e.operand = m_code.ParseOperand(e.text);
                types.push_back(e.operand);
                Pushed(producers, static_cast<int>(i));
            } else if (e.op == CALL) {
                const FuncInfo& f = GetFuncInfoById(e.funcId);
                const size_t n = static_cast<size_t>(f.args.Count());
                if (types.size() < n) Fail("WorldGenCode Error: a call lacks its arguments.");
                for (size_t a = 0; a < n; ++a) {
                    const ExpVar& arg = types[types.size() - n + a];
                    const int32_t want = f.args[static_cast<int>(a)];
                    // The conversion is noted on the call and not on the operand, so Generate
                    // emits it after all arguments have been pushed.
                    if (arg.value.type != want) e.argConversions[a] = want == Var::DOUBLE ? 2 : 1;
                }
                types.resize(types.size() - n);
                producers.resize(producers.size() - n);
                if (f.hasResult) {
                    ExpVar r;
                    r.value.type = f.resultType;
                    types.push_back(r);
                    Pushed(producers, -1);
                }
            } else {
                if (types.size() < 2)
                    Fail(IString("WorldGenCode Error: '%s' needs a value on each side.", OpText(e.op)));
                const ExpVar right = types.back();
                const int rightProducer = producers.back();
                types.pop_back();
                producers.pop_back();
                const ExpVar left = types.back();
                const int leftProducer = producers.back();
                types.pop_back();
                producers.pop_back();
                const OperatorInfo& info = InfoOfOp(e.op);
                const bool li = left.value.type == Var::INT, ri = right.value.type == Var::INT;
                // Two ints stay an int operation whatever the target is: in "double d = 1 / 2;"
                // the division is S_DIV_INT, and its result turns into a double when it is stored.
                if (li && ri) {
                    e.doubleOperation = false;
                } else if (!li && !ri) {
                    e.doubleOperation = true;
                    if (info.logical) e.leftToInt = e.rightToInt = true;
                } else {
                    e.doubleOperation = true;
                    // The int side goes to double, except for and / or, where the double side goes
                    // to int. A side is converted where its operand is pushed when it has one.
                    const bool leftSide = info.logical ? !li : li;
                    const bool toDouble = !info.logical;
                    // In "xi * 0.5" the left value comes from an operand, so xi is pushed with
                    // PUSH_IVAR_F. In "(xi + yi) * 0.5" it comes from an addition, so the
                    // multiplication gets leftToDouble instead.
                    const int producer = leftSide ? leftProducer : rightProducer;
                    if (producer >= 0) {
                        (toDouble ? items[static_cast<size_t>(producer)].pushAsDouble
                                  : items[static_cast<size_t>(producer)].pushAsInt) = true;
                    } else if (leftSide) {
                        (toDouble ? e.leftToDouble : e.leftToInt) = true;
                    } else {
                        (toDouble ? e.rightToDouble : e.rightToInt) = true;
                    }
                }
                ExpVar r;
                r.value.type = info.boolResult ? Var::INT : (e.doubleOperation ? Var::DOUBLE : Var::INT);
                types.push_back(r);
                Pushed(producers, -1);
            }
        }
        if (types.empty()) Fail("WorldGenCode Error: an expression is empty.");
        // Exactly one value may remain, as the pop or test that follows takes exactly one. That
        // leaves the stack empty between statements, and so at each jump target.
        if (types.size() > 1) Fail("WorldGenCode Error: values without an operator between them.");
        return types.back().value.type;
    }

    void Emit(const Cmd& c) { m_cmds.Add(c); }

    // Postfix order is already execution order, so one pass is enough. The flags set by TypeCheck
    // must be complete beforehand, since an operator may change how a much earlier operand is
    // pushed.
    void Generate(const std::vector<ExpElement>& items)
    {
        for (const ExpElement& e : items) {
            if (e.op == OPERAND) {
                const ExpVar& v = e.operand;
                if (v.varIndex >= 0) {
                    Cmd c(v.value.type == Var::INT ? (e.pushAsDouble ? PUSH_IVAR_F : PUSH_IVAR_I)
                                                   : (e.pushAsInt ? PUSH_FVAR_I : PUSH_FVAR_F));
                    c.varIndex = v.varIndex;
                    Emit(c);
                } else if (v.value.type == Var::INT) {
                    if (e.pushAsDouble) {
                        Cmd c(PUSH_FCONST);
                        // Constants are converted while compiling: "0.5 + 1" pushes 1.0 and needs
                        // no conversion command at run time.
                        c.fconst = static_cast<double>(v.value.value.i);
                        Emit(c);
                    } else {
                        Cmd c(PUSH_ICONST);
                        c.iconst = v.value.value.i;
                        Emit(c);
                    }
                } else {
                    if (e.pushAsInt) {
                        Cmd c(PUSH_ICONST);
                        // Truncation applies here, so in "1 and 0.5" the right side is pushed as
                        // 0.
                        c.iconst = BufferCode::DoubleToInt(v.value.value.d);
                        Emit(c);
                    } else {
                        Cmd c(PUSH_FCONST);
                        c.fconst = v.value.value.d;
                        Emit(c);
                    }
                }
            } else if (e.op == CALL) {
                const int32_t n = static_cast<int32_t>(e.argConversions.size());
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t conv = e.argConversions[static_cast<size_t>(i)];
                    if (conv == 0) continue;
                    Cmd c(conv == 2 ? TO_DOUBLE_X : TO_INT_X);
                    // The operand of TO_INT_X and TO_DOUBLE_X counts from the top of the stack,
                    // with 1 as the top. For two arguments the first is at 2 and the second at 1.
                    c.iconst = n - i;
                    Emit(c);
                }
                Cmd c(S_CALL);
                c.call = e.funcId;
                Emit(c);
            } else {
                // Both sides are on the stack by now and the left one lies below the right, so
                // each side needs its own form of conversion.
                if (e.leftToDouble) Emit(Cmd(TO_DOUBLE_A));
                if (e.rightToDouble) Emit(Cmd(TO_DOUBLE));
                if (e.leftToInt) {
                    Cmd c(TO_INT_X);
                    c.iconst = 2;
                    Emit(c);
                }
                if (e.rightToInt) {
                    Cmd c(TO_INT_X);
                    c.iconst = 1;
                    Emit(c);
                }
                Emit(Cmd(SelectOperatorCommand(e.op, !e.doubleOperation)));
            }
        }
    }

    void CloseStatement(std::vector<ExpElement>& postfix, int stop)
    {
        const int count = m_tokens.Count();
        // An empty stop token means the text ended. That is accepted after an assignment, while a
        // condition still requires its "then".
        const std::string stopToken = stop < count ? m_tokens[stop].Str() : std::string();
        if (stopToken == ")") Fail("WorldGenCode Error: ')' without its '('.");
        if (m_kind == ASSIGN && stopToken == "then") Fail("WorldGenCode Error: 'then' after an assignment.");
        if (m_kind != ASSIGN && stopToken != "then")
            Fail(IString("WorldGenCode Error: the condition of '%s' does not end with 'then'.",
                         m_kind == IF ? "if" : "elseif"));
        const int32_t type = TypeCheck(postfix);
        Generate(postfix);
        if (m_kind == ASSIGN) {
            // The store does the final conversion, chosen from the expression's type and the
            // variable's declared type; neither the variable nor the expression changes type.
            const int32_t varType = m_code.m_vars[m_target].value.type;
            int32_t op;
            if (type == Var::DOUBLE) op = varType == Var::INT ? POP_F_IVAR : POP_F_FVAR;
            else op = varType == Var::INT ? POP_I_IVAR : POP_I_FVAR;
            Cmd c(op);
            c.varIndex = m_target;
            Emit(c);
        } else {
            // The test takes an int, so a double condition is converted first.
            if (type == Var::DOUBLE) {
                Cmd c(TO_INT_X);
                c.iconst = 1;
                Emit(c);
            }
            // falseJump is still unset. The matching elseif, else or endif fills it in, and a
            // program that lacks the endif is refused by FinishConfiguration.
            Emit(Cmd(S_TEST_N_JUMP));
            const int32_t test = Count() - 1;
            if (m_kind == IF) {
                ConditionJump c;
                c.ifTest = test;
                m_code.m_conditions.Push(std::move(c));
            } else {
                m_code.m_conditions.Top().elseifTests.Add(test);
            }
        }
        m_kind = ASSIGN;
        m_target = -1;
    }

    BufferCode& m_code;
    // A reference, so the token list has to outlive the compiler.
    const Kelvane::ArrayList<IString>& m_tokens;
    Kelvane::ArrayList<Cmd> m_cmds;
    int32_t m_largestDepth = 0;
    Kind m_kind = ASSIGN;
    // Index of the variable being assigned; it has a meaning for ASSIGN only.
    int m_target = -1;
};

// ---- configuration ---------------------------------------------------------------------------

BufferCode::BufferCode() = default;

void BufferCode::StartConfiguration()
{
    m_vars.Clear();
    m_statements.Clear();
    m_conditions.Clear();
    // The order matters: these become variables 0 to 3, which RunArea fills by index. The run form
    // in m_env is not touched here.
    for (const char* name : {"xi", "yi", "mapXi", "mapYi"}) {
        Var v;
        v.type = Var::INT;
        v.value.i = 0;
        DefineVar(IString(name), v);
    }
}

void BufferCode::DefineVar(const IString& name, const Var& var)
{
    // The predefined names are covered too, so a program that declares its own xi is rejected.
    if (m_vars.Find(name.c_str()) != nullptr)
        Kelvane::ReportAndThrow("WorldGenCode Error: Var %s is aready defined.", name.c_str());
    m_vars.Add(name, var);
}

void BufferCode::FinishConfiguration()
{
    // An if that is still open has a test without a target, so this has to be checked before the
    // run form is built.
    if (m_conditions.Count() != 0)
        Kelvane::ReportAndThrow(IString("WorldGenCode Error: If .. Else .. EndIf structure not found."));
    BuildEnvironment();
}

void BufferCode::CompileCode(const std::string& text)
{
    GetFuncInfoList();
    // Comes before the compiler runs, so that the program's own variables are numbered from 4 on.
    StartConfiguration();
    const Kelvane::ArrayList<IString> tokens = Tokenize(text);
    Compiler compiler(*this, tokens);
    compiler.Run();
    Statement statement;
    // The whole program becomes a single statement, which matches the jump indices, as they count
    // from the start of this one list. Moving the commands out leaves the compiler's depth
    // readable below.
    statement.cmds = std::move(compiler.Commands());
    m_statements.Add(std::move(statement));
    FinishConfiguration();
    // Set last, so a compile that throws keeps the previous depth.
    m_compiledDepth = compiler.LargestDepth();
}

// Returns copies, so later changes to this object do not reach the caller's configuration. Open
// ifs are not part of it.
BufferCode::Config BufferCode::GetConfig() const
{
    Config c;
    c.vars = m_vars;
    c.statements = m_statements;
    return c;
}

void BufferCode::SetConfig(const Config& config)
{
    // Needed for clearing the open ifs, which a failed compile can leave behind and which would
    // make FinishConfiguration throw. The variables it predefines are replaced on the next line,
    // so the configuration must bring xi, yi, mapXi and mapYi itself as its first four.
    StartConfiguration();
    m_vars = config.vars;
    m_statements = config.statements;
    FinishConfiguration();
}

} // namespace GeneratorNS
