// The value range a pane's colours span, in the data's units: linked between
// panes of one unit, set by hand or by dragging, and the mapping a volume
// starts with.
#pragma once

#include <string>
#include <vector>

#include "cdiPaneImage.h"
#include "cdiScalarDataset.h"

// What one pane offers to a linked range.
struct cdiRangeSource {
    bool available = false; // a loaded pane whose volume has the shown slice
    std::string unit;       // the unit of its values; empty when not known
    double lo = 0.0;
    double hi = 0.0;
};

class cdiDisplayRange {
  public:
    // The range of pane k (index into panes) when panes share one range: the
    // widest over the available panes of the same, known unit. A pane whose
    // unit is not known keeps its own range. False when pane k is not available.
    static bool Linked(const std::vector<cdiRangeSource>& panes, std::size_t k, double& lo,
                       double& hi);

    // The panes that share pane k's range when panes are linked: every
    // available pane of k's known unit, k among them; k alone when its unit is
    // not known. A range set on pane k in any way (window and level, typed,
    // the clip) is set on all of them. Empty when pane k is not available.
    static std::vector<std::size_t> LinkedWith(const std::vector<cdiRangeSource>& panes,
                                               std::size_t k);

    // Window and level by dragging (as research viewers do with the right
    // button): dx pixels to the right widen the window, dy pixels down lower
    // the level, each pixel by 1/256 of the range the drag started from. The
    // window never shrinks below a millionth of that range.
    static void Drag(double startLo, double startHi, int dx, int dy, double& lo, double& hi);

    // A typed range end: a finite number, surrounding blanks allowed.
    static bool Parse(const std::string& text, double& value);

    // How a volume is drawn when it is loaded: signed data (negative and
    // positive values, such as Jz, a phase or a field) in the zero-level
    // mapping, all else (magnitudes, masks) in grey.
    static cdiPaneMapping MappingFor(const cdiScalarDataset& volume);
};
