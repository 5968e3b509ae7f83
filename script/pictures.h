// Picture values: immutable trees of shapes (triangle, line, ellipse) under
// scale, rotate, translate and grouping, drawn with immediate-mode GL under a
// 3x3 transform composed on the way down. Also the language's Vertex and
// Matrix3.
#pragma once

#include <memory>
#include <string>

namespace zo3 {

struct Vertex {
    float x = 0;
    float y = 0;
};

// Row-major, for row vectors: a point maps to (x*m00 + y*m10 + m20,
// x*m01 + y*m11 + m21); row 2 is the translation.
struct Matrix3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static Matrix3 identity() { return Matrix3{}; }
    Vertex map(Vertex p) const;
};

// a × b: a point is mapped by a first, then by b.
Matrix3 multiply(const Matrix3& a, const Matrix3& b);

// Degrees to radians as the language does it everywhere: 3.14159265359 / 180.
constexpr double kDegreesToRadians = 0.017453292519944444;

class Picture;
// An owned picture; null is the empty picture.
using PicturePtr = std::unique_ptr<Picture>;

// Copying, drawing, describing and releasing walk the tree with a work list
// of their own: a picture grown at run time can be deeper than the stack.
class Picture {
public:
    Picture();
    virtual ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    PicturePtr clone() const;
    void draw(Matrix3 m) const;

    // This element alone, its sub-pictures left empty.
    virtual PicturePtr copyElement() const = 0;
    // A shape draws itself under m; an operation gives the transform of its
    // sub-pictures instead.
    virtual void drawShape(const Matrix3&) const {}
    virtual Matrix3 subTransform(const Matrix3& m) const { return m; }
    // The sub-picture slots in drawing order; null where there is none.
    virtual PicturePtr* subSlot(int) { return nullptr; }
    const PicturePtr* subSlot(int i) const { return const_cast<Picture*>(this)->subSlot(i); }

    // Elements alive right now, to show that evaluation frees what it makes.
    static long liveCount();
};

class Face : public Picture {
public:
    Face(Vertex theA, Vertex theB, Vertex theC) : a(theA), b(theB), c(theC) {}
    PicturePtr copyElement() const override;
    void drawShape(const Matrix3& m) const override;
    Vertex a, b, c;
};

class Line : public Picture {
public:
    Line(Vertex theA, Vertex theB) : a(theA), b(theB) {}
    PicturePtr copyElement() const override;
    void drawShape(const Matrix3& m) const override;
    Vertex a, b;
};

// Centred on its own origin; an enclosing Translate places it.
class Elipse : public Picture {
public:
    explicit Elipse(Vertex radii);
    PicturePtr copyElement() const override;
    void drawShape(const Matrix3& m) const override;
    Vertex centre, axisX, axisY, radii;
};

class Scale : public Picture {
public:
    Scale(PicturePtr theSub, float theSx, float theSy)
        : sub(std::move(theSub)), sx(theSx), sy(theSy) {}
    ~Scale() override;
    PicturePtr copyElement() const override;
    Matrix3 subTransform(const Matrix3& m) const override;
    PicturePtr* subSlot(int i) override { return i == 0 ? &sub : nullptr; }
    PicturePtr sub;
    float sx, sy;
};

class Rotate : public Picture {
public:
    Rotate(PicturePtr theSub, float theAngle) : sub(std::move(theSub)), angle(theAngle) {}
    ~Rotate() override;
    PicturePtr copyElement() const override;
    Matrix3 subTransform(const Matrix3& m) const override;
    PicturePtr* subSlot(int i) override { return i == 0 ? &sub : nullptr; }
    PicturePtr sub;
    float angle;  // degrees, counter-clockwise
};

class Translate : public Picture {
public:
    Translate(PicturePtr theSub, float theTx, float theTy)
        : sub(std::move(theSub)), tx(theTx), ty(theTy) {}
    ~Translate() override;
    PicturePtr copyElement() const override;
    Matrix3 subTransform(const Matrix3& m) const override;
    PicturePtr* subSlot(int i) override { return i == 0 ? &sub : nullptr; }
    PicturePtr sub;
    float tx, ty;
};

class Connect : public Picture {
public:
    Connect(PicturePtr theFirst, PicturePtr theSecond)
        : first(std::move(theFirst)), second(std::move(theSecond)) {}
    ~Connect() override;
    PicturePtr copyElement() const override;
    PicturePtr* subSlot(int i) override { return i == 0 ? &first : i == 1 ? &second : nullptr; }
    PicturePtr first, second;
};

PicturePtr clonePicture(const Picture* picture);

// The tree in authors' notation, e.g. "Translate(10, 0, Line((0, 0), (1, 1)))";
// the empty picture is "empty", numbers are "%.9g".
std::string describePicture(const Picture* picture);
std::string describeNumber(float value);
std::string describeVertex(Vertex v);

}  // namespace zo3
