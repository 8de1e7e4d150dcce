/*
 * Checks the reflection layer that gives number and record types their text, JSON and byte-stream
 * forms, then the small dispose and clone interfaces. A type description is looked up by type and
 * handed the address of a value. A record description walks its fields by offset and passes each
 * one to that field's own description, so nested records such as TRS work through the same path as
 * a plain float. Expected texts, offsets and byte counts are written out by hand, so a change in
 * field order or number format shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "type/kvtrs.h"
#include "type/kvvector.h"
#include "utils/kvcloneable.h"
#include "utils/kvdisposable.h"
#include "utils/kvreflect.h"

using namespace Kelvane;

TEST(Reflect, NumberTexts)
{
    struct Case {
        const char* name;
        IString text;
        const char* expected;
    };
    // The numbers are named variables because a description's ToString takes the address of the
    // value, while Reflect::ToString takes the value itself. The table mixes both forms and
    // expects the same format from each.
    const float half = 0.5f;
    const float negative = -1.25f;
    const float big = 16777216.0f;
    const double two = 2.0;
    const double third = 1.0 / 3.0;
    // Negative zero compares equal to zero, so only the text can show that the sign was kept.
    const double negativeZero = -0.0;
    const Case cases[] = {
        {"float half", Reflect::GetTypeDescription<float>()->ToString(&half), "float(0.500000)"},
        {"float negative", Reflect::ToString(negative), "float(-1.250000)"},
        {"float 2^24", Reflect::ToString(big), "float(16777216.000000)"},
        {"double two", Reflect::GetTypeDescription<double>()->ToString(&two), "double(2.000000)"},
        {"double third", Reflect::ToString(third), "double(0.333333)"},
        {"double negative zero", Reflect::ToString(negativeZero), "double(-0.000000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(Reflect, RecordTexts)
{
    // TRS mixes a double position with float rotation and scale, so its expected text shows each
    // nested field using its own number type.
    TRS trs;
    trs.position = Vector3T<double>(1, 2, 3);
    trs.rotation = Vector4T<float>(0, 0, 0, 1);
    trs.scale = Vector3T<float>(1, 1, 1);
    struct Case {
        const char* name;
        IString text;
        const char* expected;
    };
    const Case cases[] = {
        {"Vector2", Vector2T<float>(1, 2).ToString(), "Vector2{ x:float(1.000000) y:float(2.000000) }"},
        {"Vector3", Vector3T<float>(1, 2, 3).ToString(),
         "Vector3{ x:float(1.000000) y:float(2.000000) z:float(3.000000) }"},
        {"double Vector3", Vector3T<double>(-1, 0.5, 4).ToString(),
         "Vector3{ x:double(-1.000000) y:double(0.500000) z:double(4.000000) }"},
        {"Vector4", Vector4T<float>(1, 2, 3, 4).ToString(),
         "Vector4{ x:float(1.000000) y:float(2.000000) z:float(3.000000) w:float(4.000000) }"},
        {"double Vector2", Vector2T<double>(7, 8).ToString(), "Vector2{ x:double(7.000000) y:double(8.000000) }"},
        {"TRS", trs.ToString(),
         "TRS{ position:Vector3{ x:double(1.000000) y:double(2.000000) z:double(3.000000) } "
         "rotation:Vector4{ x:float(0.000000) y:float(0.000000) z:float(0.000000) w:float(1.000000) } "
         "scale:Vector3{ x:float(1.000000) y:float(1.000000) z:float(1.000000) } }"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(Reflect, DescriptionsAreRegisteredOnceWithTheirLayout)
{
    // Only plain numbers report a size here; records report 0 and are described by their fields.
    // Offsets follow from the fields before: in TRS three doubles take 24 bytes, so rotation
    // starts at 24, and its four floats take 16 more, so scale starts at 40.
    struct Case {
        const Reflect::TypeDescription* description;
        const char* name;
        uint32_t size;
        std::vector<std::string> fields;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        {Reflect::GetTypeDescription<float>(), "float", 4, {}, {}},
        {Reflect::GetTypeDescription<double>(), "double", 8, {}, {}},
        {Reflect::GetTypeDescription<Vector2T<float>>(), "Vector2", 0, {"x", "y"}, {0, 4}},
        {Reflect::GetTypeDescription<Vector3T<float>>(), "Vector3", 0, {"x", "y", "z"}, {0, 4, 8}},
        {Reflect::GetTypeDescription<Vector3T<double>>(), "Vector3", 0, {"x", "y", "z"}, {0, 8, 16}},
        {Reflect::GetTypeDescription<Vector4T<float>>(), "Vector4", 0, {"x", "y", "z", "w"}, {0, 4, 8, 12}},
        {Reflect::GetTypeDescription<TRS>(), "TRS", 0, {"position", "rotation", "scale"}, {0, 24, 40}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.description->GetName(), c.name);
        EXPECT_EQ(c.description->GetSize(), c.size) << c.name;
        // The cast tells records from numbers: it gives null for float and double, whose expected
        // field lists are empty.
        auto record = dynamic_cast<const Reflect::TypeDescription_Struct*>(c.description);
        EXPECT_EQ(record != nullptr, !c.fields.empty()) << c.name;
        if (!record) continue;
        // A wrong count has to end the test here, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(record->GetFields().Count(), static_cast<int>(c.fields.size())) << c.name;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(record->GetFields()[int(i)].name, c.fields[i]) << c.name;
            EXPECT_EQ(record->GetFields()[int(i)].offset, c.offsets[i]) << c.name << "." << c.fields[i];
        }
    }
    // Two lookups must return the same pointer, so a description can be compared by address.
    EXPECT_EQ(Reflect::GetTypeDescription<TRS>(), Reflect::GetTypeDescription<TRS>());

    // First use from several threads at once still builds one description.
    std::vector<const Reflect::TypeDescription*> seen(4);
    std::vector<std::thread> threads;
    // No earlier test in this file asks for Vector4T<double>, so the threads can meet on its first
    // use. Each thread writes its own element of seen, which needs no lock.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = Reflect::GetTypeDescription<Vector4T<double>>(); });
    // The joins must come before seen is read, since they make the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (const auto* d : seen) EXPECT_EQ(d, Reflect::GetTypeDescription<Vector4T<double>>());
}

TEST(Reflect, NumberFromJson)
{
    // A JSON value that is not a number is read as zero and raises no error. This includes the
    // string "3", which is not parsed, and true, which does not become 1.
    struct Case {
        const char* name;
        Json json;
        float expectedFloat;
        double expectedDouble;
    };
    const Case cases[] = {
        {"integral", Json(7), 7.0f, 7.0},
        {"floating", Json(2.75), 2.75f, 2.75},
        {"floating narrowed", Json(0.1), 0.1f, 0.1},
        {"string", Json("3"), 0.0f, 0.0},
        {"boolean", Json(true), 0.0f, 0.0},
        {"null", Json(), 0.0f, 0.0},
        {"object", Json::MakeObject(), 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        // Starting at 99 tells a zero that was written from a variable that was left alone.
        float f = 99.0f;
        double d = 99.0;
        Reflect::GetTypeDescription<float>()->FromJson(&f, c.json);
        Reflect::GetTypeDescription<double>()->FromJson(&d, c.json);
        EXPECT_EQ(f, c.expectedFloat) << c.name;
        EXPECT_EQ(d, c.expectedDouble) << c.name;
    }
}

TEST(Reflect, RecordFromJsonReadsPresentMembersOnly)
{
    // A missing member keeps the old value, but a member that is present and not a number sets its
    // field to zero. From (10, 20), {"y": 3} gives (10, 3), while {"x": "a"} gives (0, 20).
    struct Case {
        const char* name;
        const char* text;
        Vector2T<float> expected;
    };
    const Case cases[] = {
        {"only y", "{\"y\": 3}", Vector2T<float>(10, 3)},
        {"x not a number", "{\"x\": \"a\"}", Vector2T<float>(0, 20)},
        {"both, floating and integral", "{\"x\": 1.5, \"y\": -2}", Vector2T<float>(1.5f, -2)},
        {"no members", "{}", Vector2T<float>(10, 20)},
        {"unknown member", "{\"z\": 5}", Vector2T<float>(10, 20)},
        {"not an object", "[1, 2]", Vector2T<float>(10, 20)},
        {"null member", "{\"x\": null}", Vector2T<float>(0, 20)},
    };
    for (const Case& c : cases) {
        // Both starting values are nonzero and different, so a kept field, a zeroed field and a
        // swapped field each look different. It is rebuilt for each case so that nothing carries
        // over.
        Vector2T<float> v(10, 20);
        v.FromJson(Json::Load(std::string(c.text) + " "));
        EXPECT_EQ(v, c.expected) << c.name << ": " << v.ToString().c_str();
    }
}

TEST(Reflect, RecordToJsonHasFloatingMembers)
{
    const Json json = Vector2T<float>(1, 2).ToJson();
    // The member lookups below make sense only on an object, so the test stops here if this fails.
    ASSERT_TRUE(json.IsObject());
    EXPECT_EQ(json.Size(), 2);
    ASSERT_NE(json.TryGetMember("x"), nullptr);
    // The value 1 is whole, yet the member must be stored as floating and not as an integer.
    EXPECT_TRUE(json.TryGetMember("x")->IsFloating());
    EXPECT_EQ(json.TryGetMember("x")->ToDouble(), 1.0);
    EXPECT_EQ(json.TryGetMember("y")->ToDouble(), 2.0);

    TRS trs;
    trs.position = Vector3T<double>(1.5, -2, 1e10);
    trs.rotation = Vector4T<float>(0.25f, 0.5f, 0.75f, 1);
    trs.scale = Vector3T<float>(2, 3, 4);
    TRS back;
    // TRS goes through JSON and back into a separate object. Its fields are records themselves, so
    // reading has to descend two levels.
    back.FromJson(trs.ToJson());
    EXPECT_EQ(back, trs) << "JSON round trip through nested records";
}

TEST(Reflect, StreamForms)
{
    ByteStream stream;
    const Vector4T<float> v(1.5f, -2, 3.25f, 1e-3f);
    v.WriteToByteStream(stream);
    // Four floats of 4 bytes each and nothing else: no name, count or type tag is written.
    EXPECT_EQ(stream.Count(), 16u);
    Vector4T<float> back;
    back.ReadFromByteStream(stream);
    EXPECT_EQ(back, v);
    // Reading must use up exactly what was written, or the next value in a shared stream would
    // start at the wrong byte.
    EXPECT_EQ(stream.ReadableCount(), 0u);

    ByteStream two;
    Vector2T<float>(1, 2).WriteToByteStream(two);
    const float expected[2] = {1, 2};
    ASSERT_EQ(two.Count(), 8u);
    EXPECT_EQ(std::memcmp(two.Data(), expected, 8), 0) << "fields as little-endian floats, no header";

    ByteStream trsStream;
    TRS trs;
    trs.position = Vector3T<double>(1, 2, 3);
    trs.rotation = Vector4T<float>(4, 5, 6, 7);
    trs.scale = Vector3T<float>(8, 9, 10);
    trs.WriteToByteStream(trsStream);
    // 52 is 24 for the double position, 16 for the rotation and 12 for the scale: the fields are
    // written back to back with no padding after them.
    EXPECT_EQ(trsStream.Count(), 52u);
    TRS trsBack;
    trsBack.ReadFromByteStream(trsStream);
    EXPECT_EQ(trsBack, trs);
}

TEST(Reflect, ReadingPastTheEndKeepsFieldsAlreadyRead)
{
    // Eight bytes serve x and y. Reading z would need bytes 8 to 11, hence the count of 8 and the
    // size of 12 in the message.
    ByteStream stream;
    stream.WriteFloat(1);
    stream.WriteFloat(2); // z is missing
    Vector3T<float> v(7, 8, 9);
    try {
        v.ReadFromByteStream(stream);
        // Reached only when the read returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no overflow error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "ByteStream.GetBatch() overflow! (count=8, size=12)");
    }
    // The read is not undone on failure: x and y already hold 1 and 2, and z keeps its old 9. A
    // caller that catches the error has a half-updated record.
    EXPECT_EQ(v, Vector3T<float>(1, 2, 9));
}

TEST(Reflect, CustomRecordDescription)
{
    struct Pair {
        double a;
        Vector2T<float> b;
    };
    // The function passed in names the record and adds its fields through the reference. Fields
    // appear in the text in the order they are added.
    const Reflect::TypeDescription_Struct description([](Reflect::TypeDescription_Struct& d) {
        d.SetName("Pair");
        d.AddField("a", offsetof(Pair, a), Reflect::GetTypeDescription<double>());
        // The offset and the description must both match the member, because the field is reached
        // only as an address plus this offset.
        d.AddField("b", offsetof(Pair, b), Reflect::GetTypeDescription<Vector2T<float>>());
    });
    Pair p{0.5, Vector2T<float>(1, 2)};
    EXPECT_EQ(description.ToString(&p), "Pair{ a:double(0.500000) b:Vector2{ x:float(1.000000) y:float(2.000000) } }");
    const Reflect::TypeDescription_Struct empty([](Reflect::TypeDescription_Struct& d) { d.SetName("Empty"); });
    // With no fields there is nothing to read at the address, so the address of an unrelated Pair
    // will do.
    EXPECT_EQ(empty.ToString(&p), "Empty{ }");
    ByteStream s;
    empty.WriteToByteStream(&p, s);
    EXPECT_EQ(s.Count(), 0u);
}

TEST(Disposable, DisposingTwiceDoesTheWorkOnce)
{
    // Shows the pattern for a disposable type: the base only holds the flag, and the override has
    // to test it first and set it once the work is done.
    struct Resource : IDisposable {
        int releases = 0;
        void Dispose() override
        {
            if (IsDisposed()) return;
            ++releases;
            SetDisposed();
        }
    };
    Resource r;
    EXPECT_FALSE(r.IsDisposed());
    IDisposable& asInterface = r;
    asInterface.Dispose();
    asInterface.Dispose();
    EXPECT_EQ(r.releases, 1);
    EXPECT_TRUE(r.IsDisposed());
    // The copy starts out disposed, so calling Dispose on it would release nothing.
    Resource copy = r;
    EXPECT_TRUE(copy.IsDisposed()) << "copying copies the flag";

    IDisposable base;
    base.Dispose(); // the base does nothing and sets nothing
    EXPECT_FALSE(base.IsDisposed());
}

TEST(Cloneable, CloneToDispatchesToTheImplementation)
{
    struct Named : ICloneable {
        std::string name;
        void CloneTo(ICloneable& target) override
        {
            // The target arrives as the bare interface, so its real type is checked first. A
            // target of another type is left unchanged.
            if (auto* other = dynamic_cast<Named*>(&target)) other->name = name;
        }
    };
    Named a;
    a.name = "a";
    Named b;
    ICloneable& source = a;
    source.CloneTo(b);
    EXPECT_EQ(b.name, "a");
}
