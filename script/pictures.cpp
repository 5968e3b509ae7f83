/*
 * Copies, frees, draws and describes trees of shapes and of operations on sub-pictures, where a
 * null pointer is the empty picture. The walks keep their own work lists instead of recursing, so
 * a deep tree does not use up the call stack; cloning, freeing and drawing find the children
 * through subSlot, which gives null past the last one. Drawing hands each element a matrix built
 * from those of the operations above it, and the shapes map their own points before passing them
 * to OpenGL, so a current context is needed.
 */
#include "script/pictures.h"

#include "resources/number_text.h"

#include "script/statements.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace zo3 {

namespace {
long liveElements = 0;
}

Picture::Picture() { ++liveElements; }
Picture::~Picture() { --liveElements; }
long Picture::liveCount() { return liveElements; }

// Points are row vectors, so the offset sits in row 2. With m[0][0] = m[1][1] = 2, m[2][0] = 5 and
// the other entries 0, the point (1, 2) becomes (7, 4).
Vertex Matrix3::map(Vertex p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + m[2][0], p.x * m[0][1] + p.y * m[1][1] + m[2][1]};
}

// With row vectors the product applies a first and b second; swapping the arguments changes the
// picture.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

namespace {

// Releases a picture whose elements have been unhooked one level at a time,
// so no element's destructor has more than its own level to free.
void releaseTree(PicturePtr picture) {
    std::vector<PicturePtr> pending;
    if (picture) pending.push_back(std::move(picture));
    while (!pending.empty()) {
        PicturePtr element = std::move(pending.back());
        pending.pop_back();
        // Moving the children out leaves the element's slots null, so when it is destroyed at the
        // end of this pass its own destructor calls releaseTree with null and returns at once.
        for (int i = 0; PicturePtr* slot = element->subSlot(i); ++i) {
            if (*slot) pending.push_back(std::move(*slot));
        }
    }
}

}  // namespace

// An operation type without such a destructor would free its sub-picture by nested destructor
// calls, one per level of the tree.
Scale::~Scale() { releaseTree(std::move(sub)); }
Rotate::~Rotate() { releaseTree(std::move(sub)); }
Translate::~Translate() { releaseTree(std::move(sub)); }
Connect::~Connect() {
    releaseTree(std::move(second));
    releaseTree(std::move(first));
}

PicturePtr Picture::clone() const {
    // Every element copied is a step of the run: a program that keeps
    // doubling a picture is bounded like one that keeps looping.
    countStep();
    // copyElement copies one element's own values and leaves its sub-pictures null; the loop fills
    // them in. The root owns everything attached so far, so the raw pointers in the list stay
    // valid, and an exception frees the partial copy.
    PicturePtr root = copyElement();
    // Each copied element still needs the copies of its sub-pictures.
    std::vector<std::pair<const Picture*, Picture*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (int i = 0; const PicturePtr* slot = from->subSlot(i); ++i) {
            if (!*slot) continue;
            PicturePtr* target = to->subSlot(i);
            countStep();
            *target = (*slot)->copyElement();
            pending.emplace_back(slot->get(), target->get());
        }
    }
    return root;
}

void Picture::draw(Matrix3 m) const {
    std::vector<std::pair<const Picture*, Matrix3>> pending{{this, m}};
    while (!pending.empty()) {
        const auto [picture, transform] = pending.back();
        pending.pop_back();
        picture->drawShape(transform);
        const PicturePtr* first = picture->subSlot(0);
        if (!first) continue;
        // An operation over the empty picture draws nothing.
        const PicturePtr* second = picture->subSlot(1);
        if (!*first && (!second || !*second)) continue;
        // Both sub-pictures of an element get this same matrix.
        const Matrix3 sub = picture->subTransform(transform);
        // Last in, first drawn: the second sub-picture goes on the list first.
        if (second && *second) pending.emplace_back(second->get(), sub);
        if (*first) pending.emplace_back(first->get(), sub);
    }
}

PicturePtr clonePicture(const Picture* picture) {
    return picture ? picture->clone() : nullptr;
}

PicturePtr Face::copyElement() const { return std::make_unique<Face>(a, b, c); }

void Face::drawShape(const Matrix3& m) const {
    const Vertex p[3] = {m.map(a), m.map(b), m.map(c)};
    glBegin(GL_TRIANGLES);
    for (const Vertex& v : p) glVertex2f(v.x, v.y);
    glEnd();
}

PicturePtr Line::copyElement() const { return std::make_unique<Line>(a, b); }

void Line::drawShape(const Matrix3& m) const {
    const Vertex p = m.map(a);
    const Vertex q = m.map(b);
    glBegin(GL_LINES);
    glVertex2f(p.x, p.y);
    glVertex2f(q.x, q.y);
    glEnd();
}

Elipse::Elipse(Vertex theRadii)
    : centre{0, 0}, axisX{theRadii.x, 0}, axisY{0, theRadii.y}, radii(theRadii) {}

// The radii are enough, because the constructor derives the centre and both axis points from them.
// A change to those points alone would be lost in a copy.
PicturePtr Elipse::copyElement() const { return std::make_unique<Elipse>(radii); }

namespace {

// A semi-axis in whole output units, truncated toward zero.
float wholeDistance(Vertex from, Vertex to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Beyond the integer range (or not a number) the ellipse is not drawable.
    if (!(d < 2147483648.0f)) return 0;
    // The fraction is dropped: 3.9 becomes 3, and anything below 1 becomes 0, which makes the
    // ellipse invisible.
    return static_cast<float>(static_cast<std::int32_t>(d));
}

}  // namespace

void Elipse::drawShape(const Matrix3& m) const {
    const Vertex c = m.map(centre);
    // Both lengths are measured after mapping, from the centre to the end of each semi-axis.
    // Moving the picture therefore leaves them alone, scaling changes them, and a pure rotation
    // moves only the centre, apart from rounding.
    const float a = wholeDistance(c, m.map(axisX));
    const float b = wholeDistance(c, m.map(axisY));
    // A semi-axis of 0 makes the radius 0/0: such an ellipse is invisible.
    if (a == 0 || b == 0) return;
    glBegin(GL_POLYGON);
    // Axis-aligned in the output whatever m rotates: A is horizontal, B vertical.
    for (float theta = 0; theta < 6.28318530718;
         theta = static_cast<float>(theta + 0.39269908169875)) {
        const double s = std::sin(static_cast<double>(theta));
        // The distance from the centre to the edge at angle theta. With a = 4 and b = 2, theta 0
        // has s = 0 and gives 8 / 2 = 4; a quarter turn has s = 1 and gives 8 / 4 = 2. Equal
        // semi-axes give the same radius all round.
        const float r = static_cast<float>(static_cast<double>(a) * b /
                                           std::sqrt(static_cast<double>(b) * b +
                                                     (static_cast<double>(a) * a -
                                                      static_cast<double>(b) * b) * s * s));
        const float x = static_cast<float>(c.x + r * std::cos(static_cast<double>(theta)));
        const float y = static_cast<float>(c.y + r * s);
        glVertex2f(x, y);
    }
    glEnd();
}

PicturePtr Scale::copyElement() const { return std::make_unique<Scale>(nullptr, sx, sy); }

Matrix3 Scale::subTransform(const Matrix3& m) const {
    Matrix3 s;
    s.m[0][0] = sx;
    s.m[1][1] = sy;
    // The element's own matrix goes first, so it acts on the sub-picture before anything outside
    // does. A Translate by 5 inside a Scale by 2 takes x = 1 to 6 and then to 12; the other order
    // would give 7.
    return multiply(s, m);
}

PicturePtr Rotate::copyElement() const { return std::make_unique<Rotate>(nullptr, angle); }

Matrix3 Rotate::subTransform(const Matrix3& m) const {
    const double theta = angle * kDegreesToRadians;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    Matrix3 r;
    // A positive angle turns the x axis toward the y axis: at 90 degrees (1, 0) goes to (0, 1).
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return multiply(r, m);
}

PicturePtr Translate::copyElement() const { return std::make_unique<Translate>(nullptr, tx, ty); }

Matrix3 Translate::subTransform(const Matrix3& m) const {
    Matrix3 t;
    t.m[2][0] = tx;
    t.m[2][1] = ty;
    return multiply(t, m);
}

PicturePtr Connect::copyElement() const { return std::make_unique<Connect>(nullptr, nullptr); }

std::string describeNumber(float value) { return numberText(value); }

std::string describeVertex(Vertex v) {
    return "(" + describeNumber(v.x) + ", " + describeNumber(v.y) + ")";
}

std::string describePicture(const Picture* picture) {
    // Work list of elements still to describe and text to add after them,
    // taken from the back.
    struct Item {
        const Picture* picture;
        const char* text;  // added as it stands when picture is null
    };
    std::string out;
    std::vector<Item> pending{{picture, nullptr}};
    auto sub = [&pending](const PicturePtr& p) { pending.push_back({p.get(), nullptr}); };
    auto then = [&pending](const char* text) { pending.push_back({nullptr, text}); };
    while (!pending.empty()) {
        // Copied out before pop_back, since the pushes below may also move the list's storage.
        const Item item = pending.back();
        pending.pop_back();
        if (item.text) {
            out += item.text;
            continue;
        }
        const Picture* p = item.picture;
        // An item with neither text nor picture is the empty picture, not a piece of text.
        if (!p) {
            out += "empty";
        } else if (auto* face = dynamic_cast<const Face*>(p)) {
            out += "Face(" + describeVertex(face->a) + ", " + describeVertex(face->b) + ", " +
                   describeVertex(face->c) + ")";
        } else if (auto* line = dynamic_cast<const Line*>(p)) {
            out += "Line(" + describeVertex(line->a) + ", " + describeVertex(line->b) + ")";
        } else if (auto* elipse = dynamic_cast<const Elipse*>(p)) {
            out += "Elipse(" + describeNumber(elipse->radii.x) + ", " +
                   describeNumber(elipse->radii.y) + ")";
        } else if (auto* scale = dynamic_cast<const Scale*>(p)) {
            out += "Scale(" + describeNumber(scale->sx) + ", " + describeNumber(scale->sy) + ", ";
            then(")");
            sub(scale->sub);
        } else if (auto* rotate = dynamic_cast<const Rotate*>(p)) {
            out += "Rotate(" + describeNumber(rotate->angle) + ", ";
            then(")");
            sub(rotate->sub);
        } else if (auto* translate = dynamic_cast<const Translate*>(p)) {
            out += "Translate(" + describeNumber(translate->tx) + ", " +
                   describeNumber(translate->ty) + ", ";
            then(")");
            sub(translate->sub);
        } else if (auto* connect = dynamic_cast<const Connect*>(p)) {
            out += "Connect(";
            // The list is taken from the back, so the parts go on in reverse: the closing bracket,
            // second, the comma, then first. A Line connected with nothing reads
            // "Connect(Line(...), empty)".
            then(")");
            sub(connect->second);
            then(", ");
            sub(connect->first);
        } else {
            // Reached by an element type with no branch above, so a new type needs its own branch
            // to be described.
            out += "?";
        }
    }
    return out;
}

}  // namespace zo3
