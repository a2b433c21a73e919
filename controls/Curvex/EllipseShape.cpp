/*
 * Does the geometry of ellipses given by two foci and a distance sum: Bezier outlines, exact
 * bounding boxes, axis handles and the conversion between data and screen spaces. Conversion in
 * either direction samples five points on the ellipse and maps them through the Scale relative to
 * the mapped centre. It then fits a centred conic through them and reads the axes, foci and sum
 * back from its coefficients. Handle drags write definingPoints and set outlineStale; deriveData
 * then rebuilds the data outline, foci, sum and bounds from those points. align swaps the foci
 * into left-to-right order as a side effect.
 */
#include "controls/Curvex/EllipseShape.h"

#include "controls/Curvex/Scale.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace curvex {

namespace {

constexpr double kBezier = 0.2761423749154;  // half of the circle constant 0.5522847498

// A rotation by -t about c in a y-up frame (t > 0 turns clockwise there).
PointD rotated(PointD p, PointD c, double t) {
    // The centre is subtracted first so the rotation turns about c rather than about the origin.
    const double cs = std::cos(t), sn = std::sin(t);
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + cs * dx + sn * dy, c.y - sn * dx + cs * dy};
}

template <class Points>
void rotate(Points& points, PointD c, double t) {
    for (PointD& p : points) p = rotated(p, c, t);
}

double distance(PointD p, PointD q) { return std::hypot(p.x - q.x, p.y - q.y); }

// Four points of the axis ends and one more, of the ellipse with half axes a
// (along x) and b about c.
std::array<PointD, 5> fivePoints(PointD c, double a, double b) {
    // The fifth point lies at x offset a/2, where the ellipse equation gives y = b * sqrt(3/4).
    // For a = 4 and b = 2 the radicand is 4 * (1 - 4/16) = 3, so the point is (c.x + 2, c.y +
    // 1.732).
    const double radicand = b * b * (1 - (a / 2) * (a / 2) / (a * a));
    const double yOff = radicand > 0 ? std::sqrt(radicand) : 0.0;
    return {{{c.x, c.y - b}, {c.x, c.y + b}, {c.x - a, c.y}, {c.x + a, c.y}, {c.x + a / 2, c.y + yOff}}};
}

// The axes of a centred conic: the major half axis r1 along the direction
// phi + pi/2, the minor r2 along phi, the foci at f from the centre.
struct Axes {
    double phi, r1, r2, f;
};
Axes axesOf(const double k[6]) {
    const double A = k[0], B = k[1], C = k[2], F = k[5];
    // phi is the angle that removes the xy term. a2 and c2 are then the x^2 and y^2 coefficients
    // in the turned frame, and each half axis is sqrt(-F / coefficient), clamped at 0.
    const double phi = std::atan2(B, A - C) / 2;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double a2 = A * cs * cs + C * sn * sn + B * sn * cs;
    const double c2 = A * sn * sn + C * cs * cs - B * sn * cs;
    Axes ax{phi, std::sqrt(std::fmax(-F / c2, 0.0)), std::sqrt(std::fmax(-F / a2, 0.0)), 0.0};
    ax.f = std::sqrt(std::fmax(ax.r1 * ax.r1 - ax.r2 * ax.r2, 0.0));
    return ax;
}

// Foci (and handles) of a fitted conic placed about `centre`.
void placeAxes(const Axes& ax, PointD centre, PointD& f1, PointD& f2, std::vector<PointD>* handles) {
    // The foci start on the y axis at plus and minus f and are turned by phi. Handles 0 and 1 end
    // up at the ends of the r1 axis, and handles 2 and 3 at the ends of the r2 axis.
    const PointD o{0, 0};
    std::array<PointD, 2> foci{{{0, -ax.f}, {0, ax.f}}};
    rotate(foci, o, -ax.phi);
    f1 = {foci[0].x + centre.x, foci[0].y + centre.y};
    f2 = {foci[1].x + centre.x, foci[1].y + centre.y};
    if (!handles) return;
    std::array<PointD, 4> h{{{0, -ax.r1}, {0, ax.r1}, {-ax.r2, 0}, {ax.r2, 0}}};
    rotate(h, o, -ax.phi);
    handles->assign(4, PointD{});
    for (std::size_t i = 0; i < 4; ++i) (*handles)[i] = {h[i].x + centre.x, h[i].y + centre.y};
}

// Determinant of an n x n matrix (n <= 5) by expansion along the first row.
double det(const double* m, int n, int stride) {
    // Zero entries of the first row are skipped, since their minors add nothing to the sum.
    if (n == 1) return m[0];
    double sum = 0;
    double sub[25];
    for (int col = 0; col < n; ++col) {
        if (m[col] == 0) continue;
        for (int r = 1; r < n; ++r)
            for (int c = 0, k = 0; c < n; ++c)
                if (c != col) sub[(r - 1) * (n - 1) + k++] = m[r * stride + c];
        const double minor = det(sub, n - 1, n - 1);
        sum += (col % 2 ? -1.0 : 1.0) * m[col] * minor;
    }
    return sum;
}

}  // namespace

// The outline starts with 13 points and there are 4 handles, the sizes bezierEllipse and
// dragHandle work with.
EllipseShape::EllipseShape() : outline(13), handles(4) {}

void EllipseShape::reset() {
    sumDist = 0;
    definingPoints = {};
    handles.assign(4, PointD{});
    outlineStale = true;
}

// Stale bounds and outlines are recomputed later anyway, so only current ones are shifted. Handles
// and defining points do not move.
void EllipseShape::translate(PointD newCentre) {
    const PointD c = centre();
    const double dx = newCentre.x - c.x, dy = newCentre.y - c.y;
    for (PointD* f : {&focus1, &focus2}) {
        f->x += dx;
        f->y += dy;
    }
    if (!boundsStale) {
        bounds.minX += dx;
        bounds.maxX += dx;
        bounds.minY += dy;
        bounds.maxY += dy;
    }
    if (!outlineStale)
        for (PointD& p : outline) {
            p.x += dx;
            p.y += dy;
        }
}

// With no handles the result is index 0 and distance 0.
int EllipseShape::nearestHandle(double px, double py, double* dist) const {
    int best = 0;
    double bestD = handles.empty() ? 0 : distance(handles[0], {px, py});
    for (std::size_t i = 1; i < handles.size(); ++i) {
        const double d = distance(handles[i], {px, py});
        if (d < bestD) {
            best = int(i);
            bestD = d;
        }
    }
    if (dist) *dist = bestD;
    return best;
}

// The points are the start point plus three per cubic segment for four quarter arcs. They run from
// the left middle through the bottom, the right and the top back to the left.
std::vector<PointD> EllipseShape::bezierEllipse(double l, double t, double r, double b) {
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double kx = (r - l) * kBezier, ky = (b - t) * kBezier;
    return {{l, cy},      {l, cy + ky}, {cx - kx, b}, {cx, b},      {cx + kx, b}, {r, cy + ky}, {r, cy},
            {r, cy - ky}, {cx + kx, t}, {cx, t},      {cx - kx, t}, {l, cy - ky}, {l, cy}};
}

// The conic through the five points is the 6x6 determinant whose first row holds the monomials.
// Expanding along that row makes each coefficient a signed 5x5 minor of the point rows.
bool EllipseShape::conicThroughFivePoints(const PointD p[5], double coef[6]) {
    double rows[5][6];
    for (int i = 0; i < 5; ++i) {
        const double x = p[i].x, y = p[i].y;
        const double r[6] = {x * x, x * y, y * y, x, y, 1};
        std::copy(r, r + 6, rows[i]);
    }
    double k[6];
    for (int col = 0; col < 6; ++col) {
        double minor[25];
        for (int i = 0; i < 5; ++i)
            for (int c = 0, m = 0; c < 6; ++c)
                if (c != col) minor[i * 5 + m++] = rows[i][c];
        k[col] = (col % 2 ? -1.0 : 1.0) * det(minor, 5, 5);
    }
    int lead = -1;
    for (int i = 0; i < 5 && lead < 0; ++i)
        if (k[i] != 0) lead = i;
    // F is not checked, so a conic with only F nonzero counts as a failure.
    if (lead < 0) return false;
    const double d = k[lead];
    for (int i = 0; i < 6; ++i) coef[i] = k[i] / d;
    // The leading coefficient is set to exactly 1 so rounding in k / d cannot leave it slightly
    // off.
    coef[lead] = 1.0;
    return true;
}

EllipseShape::Aligned EllipseShape::align() {
    if (focus1.x > focus2.x) std::swap(focus1, focus2);
    Aligned al;
    al.c = centre();
    al.t = std::atan2(focus2.y - focus1.y, focus2.x - focus1.x);
    const PointD f1 = rotated(focus1, al.c, al.t);
    // After rotating about the centre, the focus's x offset is the focal half distance c, and b
    // follows from b^2 = a^2 - c^2. A sum shorter than the focal distance gives b = 0.
    const double c = std::fabs(f1.x - al.c.x);
    al.a = sumDist / 2;
    const double b2 = al.a * al.a - c * c;
    al.b = b2 > 0 ? std::sqrt(b2) : 0.0;
    return al;
}

void EllipseShape::buildOutline() {
    const Aligned al = align();
    outline = bezierEllipse(al.c.x - al.a, al.c.y - al.b, al.c.x + al.a, al.c.y + al.b);
    rotate(outline, al.c, -al.t);
    outlineStale = false;
}

// The half-widths are those of a rotated ellipse. For a = 5, b = 3 and foci on a vertical line (t
// = 90 degrees), hx = 3 and hy = 5.
void EllipseShape::exactBounds() {
    const PointD c = centre();
    const double t = std::atan2(focus2.y - focus1.y, focus2.x - focus1.x);
    const double a = sumDist / 2, half = distance(focus1, focus2) / 2;
    const double b2 = a * a - half * half;
    const double b = b2 > 0 ? std::sqrt(b2) : 0.0;
    const double cs = std::cos(t), sn = std::sin(t);
    const double hx = std::sqrt(a * a * cs * cs + b * b * sn * sn);
    const double hy = std::sqrt(a * a * sn * sn + b * b * cs * cs);
    bounds = {c.x - hx, c.x + hx, c.y - hy, c.y + hy};
    boundsStale = false;
}

void EllipseShape::computeBounds() {
    if (boundsStale) exactBounds();
}

void EllipseShape::deriveScreen(EllipseShape& data, const Scale& s) {
    // align reorders the data foci, which is why `data` is taken by non-const reference.
    const Aligned al = data.align();
    std::array<PointD, 5> pts = fivePoints(al.c, al.a, al.b);
    rotate(pts, al.c, -al.t);
    // Points are fitted relative to the mapped centre so the conic stays centred, with D and E
    // near 0. Whatever the per-axis mapping does to the tilt and axes, the five mapped points fix
    // them.
    const PointD mc{s.toScreenX(al.c.x), s.toScreenY(al.c.y)};
    PointD rel[5];
    for (int i = 0; i < 5; ++i) rel[i] = {s.toScreenX(pts[std::size_t(i)].x) - mc.x, s.toScreenY(pts[std::size_t(i)].y) - mc.y};
    double k[6];
    if (!conicThroughFivePoints(rel, k)) return;
    const Axes ax = axesOf(k);
    placeAxes(ax, mc, focus1, focus2, &handles);
    sumDist = 2 * ax.r1;
}

void EllipseShape::dragHandle(int i, PointD q) {
    // A handle list of another size is left alone.
    if (i < 0 || i > 3 || handles.size() != 4) return;
    const PointD m = centre();
    double r = distance(m, q);
    if (r < 2.0) r = 2.0;
    const double u = std::atan2(q.y - m.y, q.x - m.x);
    const std::size_t first = i < 2 ? 0 : 2;
    const PointD h = handles[std::size_t(i)];
    // Handle i is turned onto the positive x direction from the centre. Its axis pair is then
    // placed at plus and minus r along x. Turning by u points that axis at q, while the other pair
    // keeps its length and turns with it.
    rotate(handles, m, std::atan2(h.y - m.y, h.x - m.x));
    handles[first].x = m.x + r;
    handles[first + 1].x = m.x - r;
    rotate(handles, m, -u);
    definingPoints = {handles[0], handles[1], handles[2]};
    outlineStale = true;
}

void EllipseShape::deriveData(const EllipseShape& z, const Scale& s) {
    // Runs only when setHandlePoint or a drag has marked this data shape stale.
    if (!outlineStale) return;
    std::array<PointD, 3> p = z.definingPoints;
    // p0 and p1 are the ends of one axis. Rotating about their midpoint by v lays that axis
    // horizontal, so a = w / 2.
    if (p[0].x > p[1].x) std::swap(p[0], p[1]);
    const PointD m{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
    const double v = std::atan2(p[1].y - p[0].y, p[1].x - p[0].x);
    rotate(p, m, v);
    const double w = p[1].x - p[0].x;
    // The third point's x is kept inside the inner 95% of the axis so that 1 - dx^2/a^2 stays away
    // from 0. A point less than a pixel off the axis is pushed one pixel away so that b is not 0.
    p[2].x = std::fmin(std::fmax(p[2].x, p[0].x + 0.025 * w), p[1].x - 0.025 * w);
    if (std::fabs(p[2].y - p[1].y) < 1) p[2].y = p[1].y + 1;
    const double a = w / 2;
    const double dx = p[2].x - m.x, dy = p[2].y - m.y;
    // From dx^2/a^2 + dy^2/b^2 = 1. For a = 50, dx = 30 and dy = 40, b^2 = 1600 / 0.64 = 2500, so
    // b = 50.
    const double b2 = dy * dy / (1 - dx * dx / (a * a));
    const double b = b2 > 0 ? std::sqrt(b2) : 0.0;

    std::vector<PointD> screenOutline = bezierEllipse(m.x - a, m.y - b, m.x + a, m.y + b);
    rotate(screenOutline, m, -v);
    outline.resize(screenOutline.size());
    for (std::size_t i = 0; i < screenOutline.size(); ++i)
        outline[i] = {s.toDataX(screenOutline[i].x), s.toDataY(screenOutline[i].y)};
    // The outline is marked current here, before the fit, so a failed fit returns with the new
    // outline but the old foci and sum.
    outlineStale = false;

    std::array<PointD, 5> pts = fivePoints(m, a, b);
    rotate(pts, m, -v);
    const PointD dc{s.toDataX(m.x), s.toDataY(m.y)};
    PointD rel[5];
    for (int i = 0; i < 5; ++i) rel[i] = {s.toDataX(pts[std::size_t(i)].x) - dc.x, s.toDataY(pts[std::size_t(i)].y) - dc.y};
    double k[6];
    if (!conicThroughFivePoints(rel, k)) return;
    const Axes ax = axesOf(k);
    placeAxes(ax, dc, focus1, focus2, nullptr);
    sumDist = 2 * ax.r1;
    exactBounds();
}

}  // namespace curvex
