/*
 * Checks the engine's small containers: what they hold after adding, removing and resizing, and
 * how they answer bad indexes and ranges. Most steps build on the container left by the step
 * before, so their order matters. Refused calls throw standard exceptions, and the Bytes range
 * test confirms afterwards that the count has not moved.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "utils/kvarray.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"
#include "utils/kvcollection.h"
#include "utils/kvnamedlist.h"
#include "utils/kvstack.h"

using namespace Kelvane;

TEST(ArrayList, AddRemoveAndIndexing)
{
    ArrayList<int> list;
    EXPECT_EQ(list.Add(10), 0);
    // Leaves 10, 1, 7, 3, 4 in the list, so the 7 added next is a duplicate at index 5.
    for (int i = 1; i < 5; ++i) list.Add(i == 2 ? 7 : i);
    EXPECT_EQ(list.Add(7), 5);
    list.Remove(7); // only the first 7 goes
    std::vector<int> expect = {10, 1, 3, 4, 7};
    EXPECT_EQ(list.Vector(), expect);
    // Removing a value that is not present changes nothing and does not throw.
    list.Remove(99);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_THROW(list[5], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
    // The argument may refer to storage that the list replaces while growing, so its value has to
    // outlive that move.
    list.Add(list[0]); // appending an element of the list itself
    EXPECT_EQ(list[5], 10);
    list.Resize(8);
    EXPECT_EQ(list[7], 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(Bytes, TextForm)
{
    EXPECT_EQ(Bytes(3).ToString(), "(3)[0, 0, 0]");
    EXPECT_EQ(Bytes().ToString(), "(0)[]");
    Bytes b;
    // Stored as char, but the text form prints it unsigned: 255, not -1.
    b.Add(static_cast<char>(255));
    b.Add(1);
    EXPECT_EQ(b.ToString(), "(2)[255, 1]");
}

TEST(Bytes, RangesAndChecks)
{
    Bytes src;
    for (int i = 0; i < 8; ++i) src.Add(static_cast<char>(i));
    Bytes dst;
    dst.AddBytes(src, 2, 3);
    EXPECT_EQ(dst.ToString(), "(3)[2, 3, 4]");
    dst.AddBytes(src);
    EXPECT_EQ(dst.Count(), 11);

    // Ranges outside the arrays are refused without touching memory.
    EXPECT_THROW(dst.AddBytes(src, 6, 3), std::out_of_range);
    EXPECT_THROW(dst.AddBytes(src, -1, 1), std::out_of_range);
    // Writing 2 bytes at 10 would end at 12, past the count of 11; Overwrite does not grow the
    // array.
    EXPECT_THROW(dst.Overwrite(10, src, 0, 2), std::out_of_range);
    EXPECT_THROW(dst.Overwrite(0, src, 7, 2), std::out_of_range);
    // Index 11 equals the count and is a valid place to append, as shown further down; 12 would
    // leave a gap.
    EXPECT_THROW(dst.Insert(12, 'x'), std::out_of_range);
    EXPECT_THROW(dst[11], std::out_of_range);
    EXPECT_EQ(dst.Count(), 11);

    dst.Overwrite(0, src, 5, 3);
    EXPECT_EQ(dst[0], 5);
    EXPECT_EQ(dst[2], 7);
    dst.Insert(11, 'z');
    EXPECT_EQ(dst[11], 'z');
    dst.Insert(0, 'a');
    EXPECT_EQ(dst[0], 'a');
}

TEST(Bytes, CapacityCountAndSwap)
{
    Bytes b;
    EXPECT_TRUE(b.Empty());
    b.SetCapacity(100);
    EXPECT_GE(b.Capacity(), 100);
    EXPECT_THROW(b.SetCapacity(-1), std::length_error);
    b.SetCount(4, 'x');
    EXPECT_EQ(b.ToStdString(), "xxxx");
    // Growing without a fill value adds zero bytes behind the four "x".
    b.SetCount(6);
    EXPECT_EQ(b[5], 0);
    Bytes other(2);
    b.Swap(other);
    EXPECT_EQ(b.Count(), 2);
    EXPECT_EQ(other.Count(), 6);
    // Swapping an object with itself must not lose its content.
    b.Swap(b);
    EXPECT_EQ(b.Count(), 2);
    // Releases the storage too, so the capacity drops to 0 along with the count.
    other.FreeMemory();
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(other.Capacity(), 0);
}

TEST(Containers, ArrayStackQueueCollection)
{
    Array<int, 8> arr;
    EXPECT_EQ(arr.Count(), 8);
    EXPECT_EQ(arr[7], 0);
    EXPECT_THROW(arr[8], std::out_of_range);

    Stack<int> st;
    st.Push(1);
    st.Push(2);
    EXPECT_EQ(st.Pop(), 2);
    EXPECT_EQ(st.Top(), 1);
    Queue<int> q;
    q.Push(1);
    q.Push(2);
    EXPECT_EQ(q.Pop(), 1);
    EXPECT_EQ(q.Count(), 1);

    Collection<std::shared_ptr<int>> c;
    auto p = std::make_shared<int>(3);
    EXPECT_TRUE(c.Add(p));
    // The same pointer is already held, so the second Add reports false and the count stays at 1.
    EXPECT_FALSE(c.Add(p));
    EXPECT_EQ(c.Count(), 1);
}

TEST(NamedList, FindByName)
{
    NamedList<int> list;
    list.Add("hip", 1);
    list.Add("knee", 2);
    // Find returns null for an unknown name, so this must hold before the result is dereferenced.
    ASSERT_NE(list.Find("knee"), nullptr);
    EXPECT_EQ(*list.Find("knee"), 2);
    EXPECT_EQ(list.Find("ankle"), nullptr);
    EXPECT_EQ(list[0].name, IString("hip"));
}
