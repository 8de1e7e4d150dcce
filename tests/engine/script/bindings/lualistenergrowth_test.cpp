// Scripts that add and remove listeners by the thousand between two firings: the pending lists of
// the owner's listener set grow geometrically, so the allocations of such a loop stay in
// proportion to its length (lists regrown by one element per call made 10^6 pairs run for minutes).
#include <string>

#include "engine/script/bindings/luabindtestsupport.h"
#include "input/kvinput.h"
#include "support/kvallocationcount.h"

using namespace Kelvane;
using LuaTest::Eval;

namespace {

class LuaListenerGrowth : public BindTest::VMTest {
protected:
    void TearDown() override
    {
        g_input.ClearAllListeners();
        VMTest::TearDown();
    }
};

} // namespace

TEST_F(LuaListenerGrowth, AddRemovePairsBetweenFiringsAllocateInProportion)
{
    constexpr int kPairs = 20000;
    Eval(L, "hits = 0 function churn(n) local m, cb = Input.mouse, function() end "
            "for i = 1, n do m:removeScrollListener(m:addScrollListener(cb)) end end");
    const unsigned long long before = KvTest::NewBytes();
    Eval(L, "churn(" + std::to_string(kPairs) + ")");
    const unsigned long long perPair = (KvTest::NewBytes() - before) / kPairs;
    EXPECT_LT(perPair, 2048u);

    // The set still works: the next firing releases the churned entries and calls a new listener.
    Eval(L, "Input.mouse:addScrollListener(function() hits = hits + 1 end)");
    g_input.GetMouse().SetScroll(1, 1);
    g_input.GetMouse().SetScroll(2, 2);
    EXPECT_EQ(Eval(L, "return hits"), "2");
}
