#include "script/pictures.h"

#include "resources/number_text.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zo3 {

namespace {
long liveElements = 0;
}

Picture::Picture() { ++liveElements; }
Picture::~Picture() { --liveElements; }
long Picture::liveCount() { return liveElements; }

Vertex Matrix3::map(Vertex p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + m[2][0], p.x * m[0][1] + p.y * m[1][1] + m[2][1]};
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

PicturePtr clonePicture(const Picture* picture) {
    return picture ? picture->clone() : nullptr;
}

PicturePtr Face::clone() const { return std::make_unique<Face>(a, b, c); }

void Face::draw(Matrix3 m) const {
    const Vertex p[3] = {m.map(a), m.map(b), m.map(c)};
    glBegin(GL_TRIANGLES);
    for (const Vertex& v : p) glVertex2f(v.x, v.y);
    glEnd();
}

PicturePtr Line::clone() const { return std::make_unique<Line>(a, b); }

void Line::draw(Matrix3 m) const {
    const Vertex p = m.map(a);
    const Vertex q = m.map(b);
    glBegin(GL_LINES);
    glVertex2f(p.x, p.y);
    glVertex2f(q.x, q.y);
    glEnd();
}

Elipse::Elipse(Vertex theRadii)
    : centre{0, 0}, axisX{theRadii.x, 0}, axisY{0, theRadii.y}, radii(theRadii) {}

PicturePtr Elipse::clone() const { return std::make_unique<Elipse>(radii); }

namespace {

// A semi-axis in whole output units, truncated toward zero.
float wholeDistance(Vertex from, Vertex to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Beyond the integer range (or not a number) the ellipse is not drawable.
    if (!(d < 2147483648.0f)) return 0;
    return static_cast<float>(static_cast<std::int32_t>(d));
}

}  // namespace

void Elipse::draw(Matrix3 m) const {
    const Vertex c = m.map(centre);
    const float a = wholeDistance(c, m.map(axisX));
    const float b = wholeDistance(c, m.map(axisY));
    // A semi-axis of 0 makes the radius 0/0: such an ellipse is invisible.
    if (a == 0 || b == 0) return;
    glBegin(GL_POLYGON);
    // Axis-aligned in the output whatever m rotates: A is horizontal, B vertical.
    for (float theta = 0; theta < 6.28318530718;
         theta = static_cast<float>(theta + 0.39269908169875)) {
        const double s = std::sin(static_cast<double>(theta));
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

PicturePtr Scale::clone() const { return std::make_unique<Scale>(clonePicture(sub.get()), sx, sy); }

void Scale::draw(Matrix3 m) const {
    if (!sub) return;
    Matrix3 s;
    s.m[0][0] = sx;
    s.m[1][1] = sy;
    sub->draw(multiply(s, m));
}

PicturePtr Rotate::clone() const {
    return std::make_unique<Rotate>(clonePicture(sub.get()), angle);
}

void Rotate::draw(Matrix3 m) const {
    if (!sub) return;
    const double theta = angle * kDegreesToRadians;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    Matrix3 r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    sub->draw(multiply(r, m));
}

PicturePtr Translate::clone() const {
    return std::make_unique<Translate>(clonePicture(sub.get()), tx, ty);
}

void Translate::draw(Matrix3 m) const {
    if (!sub) return;
    Matrix3 t;
    t.m[2][0] = tx;
    t.m[2][1] = ty;
    sub->draw(multiply(t, m));
}

PicturePtr Connect::clone() const {
    return std::make_unique<Connect>(clonePicture(first.get()), clonePicture(second.get()));
}

void Connect::draw(Matrix3 m) const {
    if (first) first->draw(m);
    if (second) second->draw(m);
}

std::string describeNumber(float value) { return numberText(value); }

std::string describeVertex(Vertex v) {
    return "(" + describeNumber(v.x) + ", " + describeNumber(v.y) + ")";
}

std::string describePicture(const Picture* picture) {
    if (!picture) return "empty";
    if (auto* p = dynamic_cast<const Face*>(picture)) {
        return "Face(" + describeVertex(p->a) + ", " + describeVertex(p->b) + ", " +
               describeVertex(p->c) + ")";
    }
    if (auto* p = dynamic_cast<const Line*>(picture)) {
        return "Line(" + describeVertex(p->a) + ", " + describeVertex(p->b) + ")";
    }
    if (auto* p = dynamic_cast<const Elipse*>(picture)) {
        return "Elipse(" + describeNumber(p->radii.x) + ", " + describeNumber(p->radii.y) + ")";
    }
    if (auto* p = dynamic_cast<const Scale*>(picture)) {
        return "Scale(" + describeNumber(p->sx) + ", " + describeNumber(p->sy) + ", " +
               describePicture(p->sub.get()) + ")";
    }
    if (auto* p = dynamic_cast<const Rotate*>(picture)) {
        return "Rotate(" + describeNumber(p->angle) + ", " + describePicture(p->sub.get()) + ")";
    }
    if (auto* p = dynamic_cast<const Translate*>(picture)) {
        return "Translate(" + describeNumber(p->tx) + ", " + describeNumber(p->ty) + ", " +
               describePicture(p->sub.get()) + ")";
    }
    if (auto* p = dynamic_cast<const Connect*>(picture)) {
        return "Connect(" + describePicture(p->first.get()) + ", " +
               describePicture(p->second.get()) + ")";
    }
    return "?";
}

}  // namespace zo3
