#ifndef KVT_DEMO_MAGAZINELAYOUT_H
#define KVT_DEMO_MAGAZINELAYOUT_H

#include "core/linal/vector.h"
#include "gl/platform/matrix.h"

#include <vector>

// Where the sheets of a bound magazine lie and how each bends while pages
// turn, without any GL state, so that the magazine and whatever follows its
// shape agree. Sheets are numbered from 0, sheet 0 turning first; a sheet's
// bend angle is its direction relative to the spine (-pi/2 lying on the
// right-hand stack, +pi/2 on the left-hand one).
class MagazineLayout {
public:
  struct Sheet {
    // Rotation about the spine and offset across its thickness.
    Kvt::GL::Matrix matrix;
    float angle = 0;
    float amount = 0;
  };

  // Fewer than two sheets throws std::invalid_argument
  // "Magazine::Magazine": the sheets are spread across the spine. Starts
  // closed, every sheet on the right-hand stack.
  MagazineLayout(unsigned sheets, float thickness, float width, float spine);

  // Places and bends every sheet for position sheets turned, count sheets
  // travelling during the current unit of position, each lagging spread units
  // of that turn's progress behind the previous one (0: 1 / count). A count
  // of 0, a negative or non-finite spread, or a position outside [0, sheets]
  // throws std::invalid_argument "Magazine::turn_pages" and changes nothing.
  void turn(float position, unsigned count, float spread);

  unsigned get_count() const { return static_cast<unsigned>(sheets.size()); }
  const Sheet &get_sheet(unsigned sheet) const;
  // The spine's direction set by the last turn.
  float get_spine_angle() const { return spine_angle; }
  // The last sheet in motion; it may equal the count once every sheet has
  // turned.
  int get_current() const { return current; }
  int get_first_visible() const { return first_visible; }
  int get_last_visible() const { return last_visible; }

  // count points of the open pages' outline as (x, z) in the magazine's own
  // space: the first half from the outer edge of the first visible sheet to
  // the spine, the rest from the spine to the outer edge of the last visible
  // one. Fewer than two points throws std::invalid_argument
  // "Magazine::get_surface_curve".
  std::vector<Kvt::LinAl::Vector<float, 2>> surface_curve(unsigned count) const;

  // Height above the rest position, beat beats into a drop of length beats
  // that starts at start: a fall over the first half, then bounces of a
  // quarter each, bounce k peaking at 0.25^(k+1). An empty drop has landed.
  static float drop_height(float beat, float start, float length);

private:
  float thickness;
  float width;
  float spine;
  std::vector<Sheet> sheets;
  float spine_angle;
  int current;
  int first_visible;
  int last_visible;
};

#endif
