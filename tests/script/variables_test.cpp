// Variables through their own operations, and the messages that no program
// text can reach because a node's type() already rules the call out.
#include "script_test_support.h"

#include "script/expressions.h"

#include <gtest/gtest.h>

namespace zo3 {
namespace {

// Setting a stack pushes and reading it pops, so 1 then 2 come back as 2 then 1. Capacity 2 may be
// filled exactly.
TEST(Stack, PushPopInOrder) {
    SFloat s("s", 2);
    s.setFloat(1);
    s.setFloat(2);
    EXPECT_EQ(s.count(), 2.0f);
    EXPECT_EQ(s.getFloat(), 2.0f);
    EXPECT_EQ(s.getFloat(), 1.0f);
    EXPECT_EQ(s.count(), 0.0f);
}

TEST(Stack, RaisingTheCountExposesPoppedValues) {
    // Capacity 3: a count equal to the capacity would be refused.
    SFloat s("s", 3);
    s.setFloat(1);
    s.setFloat(2);
    s.getFloat();
    s.getFloat();
    // Popping lowered the count but left the slots alone: they still hold 1 and 2. With the count
    // back at 2, the next pop takes the second slot.
    s.setCount(2);
    EXPECT_EQ(s.getFloat(), 2.0f);
}

TEST(Stack, CountOfThree) {
    SVertex s("s", 4);
    for (int i = 0; i < 3; ++i) s.setVertex({1, 2});
    EXPECT_EQ(s.count(), 3.0f);
    s.setCount(3);  // the largest count below the capacity
    EXPECT_EQ(s.count(), 3.0f);
}

TEST(Stack, NewStacksHoldZeros) {
    SFloat f("f", 3);
    SVertex v("v", 3);
    SPicture p("p", 3);
    // Nothing has been pushed, so raising the count to 2 exposes the slots as construction left
    // them. Uninitialised storage would show up in the reads below.
    f.setCount(2);
    v.setCount(2);
    p.setCount(2);
    EXPECT_EQ(f.getFloat(), 0.0f);
    const Vertex popped = v.getVertex();
    EXPECT_EQ(popped.x, 0.0f);
    EXPECT_EQ(popped.y, 0.0f);
    EXPECT_EQ(p.getPicture(), nullptr);
}

TEST(Variables, PictureReadsAreIndependentCopies) {
    const long before = Picture::liveCount();
    TPicture p("p");
    p.setPicture(std::make_unique<Line>(Vertex{0, 0}, Vertex{1, 1}));
    PicturePtr first = p.getPicture();
    PicturePtr second = p.getPicture();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), p.value.get());
    // Three more than at the start: the Line held by p and the two copies, which first and second
    // own.
    EXPECT_EQ(Picture::liveCount(), before + 3);
    // Assigning releases the held picture.
    p.setPicture(std::make_unique<Elipse>(Vertex{2, 2}));
    // The Elipse replaces the Line inside p: one picture is created and one destroyed, while first
    // and second stay alive.
    EXPECT_EQ(Picture::liveCount(), before + 3);
    p.setPicture(nullptr);
    // Assigning null frees the held Elipse and leaves the two copies. Reading p now gives null,
    // not an error.
    EXPECT_EQ(Picture::liveCount(), before + 2);
    EXPECT_EQ(p.getPicture(), nullptr);
}

TEST(Variables, DestroyingTheHeadReleasesTheListAndItsPictures) {
    const long before = Picture::liveCount();
    {
        std::unique_ptr<Table> list;
        // At this length, a destructor that freed each node from inside the previous one would
        // nest about 100000 calls and could exhaust the call stack.
        for (int i = 0; i < 100000; ++i) {
            // The type cycles through 0, 1 and 2 while the last argument alternates between 0 and
            // 2. Index 2 pairs type 2 with 0 and index 5 pairs it with 2, so both forms receive
            // pictures.
            Table* t = declareVariable(&list, static_cast<ValueType>(i % 3), "v" + std::to_string(i), i % 2 ? 2 : 0);
            if (i % 3 == 2) t->setPicture(std::make_unique<Elipse>(Vertex{1, 1}));
        }
        EXPECT_EQ(findVariable(list.get(), "v0")->name, "v0");
        EXPECT_EQ(findVariable(list.get(), "nope"), nullptr);
        EXPECT_GT(Picture::liveCount(), before);
    }
    // The head was destroyed at the closing brace. The old total returns only if the pictures held
    // along the list were freed with it.
    EXPECT_EQ(Picture::liveCount(), before);
}

TEST(Variables, TruncationToInteger) {
    // The fraction is dropped towards zero, so -2.9 gives -2 where rounding down would give -3.
    EXPECT_EQ(truncateToInt(2.9f), 2);
    EXPECT_EQ(truncateToInt(-2.9f), -2);
    EXPECT_EQ(truncateToInt(-2147483648.0f), INT32_MIN);
    // This value is one past the largest int, and the next is a NaN. A plain cast of either is
    // undefined in C++, yet truncateToInt must give INT32_MIN for both.
    EXPECT_EQ(truncateToInt(2147483648.0f), INT32_MIN);
    EXPECT_EQ(truncateToInt(0.0f / 0.0f), INT32_MIN);
}

// One expected failure: body must throw a ScriptError whose bytes equal message in full.
struct FailureCase {
    const char* name;
    std::function<void()> body;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, ThrowsTheShowsMessage) {
    // runAsTheShow turns a ScriptError into status 1 and its bytes. A body that returns normally
    // leaves status 0 and empty output, so a missing exception fails both checks.
    const test::ScriptOutcome outcome = test::runAsTheShow(GetParam().body);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.output, GetParam().message);
}

// A float stack s of capacity 2 after the given pushes.
std::unique_ptr<SFloat> floatStack(int pushes) {
    // The values pushed are 1, 2 and so on. More than two pushes would throw in here, before the
    // caller gets the stack.
    auto s = std::make_unique<SFloat>("s", 2);
    for (int i = 0; i < pushes; ++i) s->setFloat(static_cast<float>(i + 1));
    return s;
}

// Each body builds its own variable, so no state passes between cases. With capacity 4, setCount
// refuses both 4 and -1 with the same text. NameAsDeclared requires all 255 letters of the name in
// the message, so it must not be cut short.
INSTANTIATE_TEST_SUITE_P(
    Variables, FailureTest,
    ::testing::Values(
        FailureCase{"PushOntoFull", [] { floatStack(2)->setFloat(3); }, "stack s is full"},
        FailureCase{"PopThreeTimes",
                    [] {
                        auto s = floatStack(2);
                        s->getFloat();
                        s->getFloat();
                        // Two pops used up both values, so this third one finds a count of 0 and
                        // throws.
                        s->getFloat();
                    },
                    "stack s is empty"},
        FailureCase{"VertexStackFull",
                    [] {
                        SVertex s("sv", 1);
                        s.setVertex({});
                        s.setVertex({});
                    },
                    "stack sv is full"},
        FailureCase{"PictureStackEmpty", [] { SPicture("sp", 1).getPicture(); },
                    "stack sp is empty"},
        FailureCase{"CountAtCapacity", [] { SFloat("s", 4).setCount(4); },
                    "stack assigment to s is out of range"},
        FailureCase{"NegativeCount", [] { SFloat("s", 4).setCount(-1); },
                    "stack assigment to s is out of range"},
        FailureCase{"GetVertexOfFloat", [] { TFloat("x").getVertex(); }, "x is not vertex"},
        FailureCase{"GetPictureOfFloat", [] { TFloat("x").getPicture(); }, "x is not picture"},
        FailureCase{"GetFloatOfPicture", [] { TPicture("p").getFloat(); }, "p is not float"},
        FailureCase{"GetPictureOfFloatStack", [] { SFloat("s", 2).getPicture(); },
                    "s is not picture"},
        FailureCase{"GetVertexOfPictureStack", [] { SPicture("ps", 2).getVertex(); },
                    "ps is not vertex"},
        FailureCase{"SetFloatOfVertex", [] { TVertex("v").setFloat(1); }, "v is not float"},
        FailureCase{"SetVertexOfFloatStack", [] { SFloat("s", 2).setVertex({}); },
                    "s is not vertex"},
        FailureCase{"SetPictureOfVertexStack", [] { SVertex("sv", 2).setPicture(nullptr); },
                    "sv is not picture"},
        FailureCase{"CountOfScalar", [] { TFloat("x").count(); }, "x is not stack"},
        FailureCase{"SetCountOfScalar", [] { TPicture("p").setCount(0); }, "p is not stack"},
        FailureCase{"NameAsDeclared",
                    [] { TVertex(std::string(255, 'n')).getFloat(); },
                    std::string(255, 'n') + " is not float"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

// Node-level: evaluations that a caller asking type() first never makes.
ExprPtr f() { return std::make_unique<Const>(1); }
// A Pair of two floats serves as the vertex operand. Each call builds fresh nodes, because a
// parent takes its operands over by unique_ptr.
ExprPtr v() { return std::make_unique<Pair>(f(), f()); }

// The result is dropped because the call is expected to throw; the temporary node and its operands
// are freed as the exception unwinds.
template <typename Node>
void evalVertexOf(ExprPtr left, ExprPtr right) {
    Node(std::move(left), std::move(right)).evalVertex();
}

template <typename Node>
void evalPictureOf(ExprPtr left, ExprPtr right) {
    Node(std::move(left), std::move(right)).evalPicture();
}

// The Stack and Ident nodes below get the addresses of these variables. At namespace scope they
// outlive the nodes and need no lambda capture.
TFloat scalar("x");
SFloat stack("s", 2);

// Operands and requested type together pick the message. One(v()) asked for a vertex has a valid
// operand, so the text shows the whole signature; One(f()) asked for a picture fails on its
// operand, and the text is just "[vertex]". The closing newline is part of the comparison.
INSTANTIATE_TEST_SUITE_P(
    UnreachableByType, FailureTest,
    ::testing::Values(
        FailureCase{"ConstAsVertex", [] { Const(1).evalVertex(); }, "float constant expected\n"},
        FailureCase{"ConstAsPicture", [] { Const(1).evalPicture(); }, "float constant expected\n"},
        FailureCase{"StackAsVertex", [] { Stack(&stack).evalVertex(); },
                    "~[float,vertex,picture] -> float\n"},
        FailureCase{"StackAsPicture", [] { Stack(&stack).evalPicture(); },
                    "~[float,vertex,picture] -> float\n"},
        FailureCase{"StackAssignedAVertex", [] { Stack(&stack).assignVertex({}); },
                    "~[float,vertex,picture] = float\n"},
        FailureCase{"StackAssignedAPicture", [] { Stack(&stack).assignPicture(nullptr); },
                    "~[float,vertex,picture] = float\n"},
        FailureCase{"UnMinusOfFloatAsVertex", [] { UnMinus(f()).evalVertex(); }, "-vertex\n"},
        FailureCase{"AbsoluteAsVertex", [] { Absolute(f()).evalVertex(); },
                    "|float| -> float OR |vertex| -> float\n"},
        FailureCase{"AbsoluteAsPicture", [] { Absolute(v()).evalPicture(); },
                    "|float| -> float OR |vertex| -> float\n"},
        FailureCase{"OneAsVertex", [] { One(v()).evalVertex(); }, "[vertex] -> picture\n"},
        FailureCase{"OneOfFloat", [] { One(f()).evalPicture(); }, "[vertex]\n"},
        FailureCase{"TripletAsVertex", [] { Triplet(v(), v(), v()).evalVertex(); },
                    "[vertex,vertex,vertex] -> picture\n"},
        FailureCase{"TripletOfFloats", [] { Triplet(v(), f(), v()).evalPicture(); },
                    "[vertex,vertex,vertex]\n"},
        FailureCase{"PairOfVerticesAsVertex", [] { evalVertexOf<Pair>(v(), v()); },
                    "[float,float]\n"},
        FailureCase{"PairOfFloatsAsPicture", [] { evalPictureOf<Pair>(f(), f()); },
                    "[vertex,vertex]\n"},
        FailureCase{"OrAsVertex", [] { evalVertexOf<Or>(f(), f()); }, "float || float -> float\n"},
        FailureCase{"AndAsPicture", [] { evalPictureOf<And>(f(), f()); },
                    "float && float -> float\n"},
        FailureCase{"HighAsVertex", [] { evalVertexOf<High>(f(), f()); },
                    "float > float -> float\n"},
        FailureCase{"LessAsPicture", [] { evalPictureOf<Less>(f(), f()); },
                    "float < float -> float\n"},
        FailureCase{"EqualAsVertex", [] { evalVertexOf<Equal>(f(), f()); },
                    "float == float -> float\n"},
        FailureCase{"HEqualAsVertex", [] { evalVertexOf<HEqual>(f(), f()); },
                    "float >= float -> float\n"},
        FailureCase{"LEqualAsPicture", [] { evalPictureOf<LEqual>(f(), f()); },
                    "float <= float -> float\n"},
        FailureCase{"ModuloAsVertex", [] { evalVertexOf<Modulo>(f(), f()); },
                    "float % float -> float\n"},
        FailureCase{"PowerAsPicture", [] { evalPictureOf<Power>(f(), f()); },
                    "float ^ float -> float\n"},
        FailureCase{"PlusOfFloatsAsVertex", [] { evalVertexOf<Plus>(f(), f()); },
                    "vertex + vertex\n"},
        FailureCase{"PlusOfVerticesAsPicture", [] { evalPictureOf<Plus>(v(), v()); },
                    "picture + picture | picture + vertex\n"},
        FailureCase{"MinusAsVertex", [] { evalVertexOf<Minus>(f(), f()); }, "vertex - vertex\n"},
        FailureCase{"MinusAsPicture", [] { evalPictureOf<Minus>(v(), v()); },
                    "picture - vertex\n"},
        FailureCase{"MultiplyAsVertex", [] { evalVertexOf<Multiply>(f(), v()); },
                    "vertex * vertex | vertex * float\n"},
        FailureCase{"MultiplyAsPicture", [] { evalPictureOf<Multiply>(v(), v()); },
                    "picture * vertex\n"},
        FailureCase{"DivideAsVertex", [] { evalVertexOf<Divide>(f(), f()); },
                    "vertex / vertex | vertex / float\n"},
        FailureCase{"DivideAsPicture", [] { evalPictureOf<Divide>(v(), f()); },
                    "picture / vertex\n"},
        FailureCase{"RotationAsVertex", [] { evalVertexOf<Rotation>(f(), f()); },
                    "vertex @ float\n"},
        FailureCase{"RotationAsPicture", [] { evalPictureOf<Rotation>(v(), f()); },
                    "picture @ float\n"},
        FailureCase{"SetUpVertexOfFloats",
                    [] {
                        // Both target and value are floats, so asking this assignment for a vertex
                        // must fail. The unique_ptr can't be copied, hence the move.
                        auto target = std::make_unique<Ident>(&scalar);
                        evalVertexOf<SetUp>(std::move(target), f());
                    },
                    "variable = vertex -> vertex\n"},
        FailureCase{"SetUpPictureOfFloats",
                    [] {
                        auto target = std::make_unique<Ident>(&scalar);
                        evalPictureOf<SetUp>(std::move(target), f());
                    },
                    "variable = picture -> picture\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) { return testInfo.param.name; });

// These nodes turn an assignment down by returning false, unlike the Stack node above, which
// throws when assigned a vertex or a picture.
TEST(Nodes, UnaryAndBinaryRefuseAssignment) {
    UnMinus unary(f());
    Plus binary(f(), f());
    Const constant(1);
    Absolute absolute(f());
    Triplet triplet(v(), v(), v());
    Expr* const refusing[] = {&unary, &binary, &constant, &absolute, &triplet};
    for (Expr* e : refusing) {
        EXPECT_FALSE(e->assignFloat(1));
        EXPECT_FALSE(e->assignVertex({}));
        EXPECT_FALSE(e->assignPicture(nullptr));
    }
}

}  // namespace
}  // namespace zo3
