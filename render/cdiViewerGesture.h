// What a press, the moves and the release of a mouse button over the panes
// mean: a click, a region (rectangle or ellipse), a line, a pan or window and
// level. No window is needed to read a gesture, so every rule has a table test.
#pragma once

enum class cdiPointerButton { Left, Middle, Right };

struct cdiPointerModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// What a left drag draws without modifiers: the tool the viewer's tool
// buttons choose.
enum class cdiLeftTool { Rectangle, Ellipse, Line };

enum class cdiGestureKind {
    None,
    Rectangle,  // left drag: a region
    Ellipse,    // left drag with Ctrl (or Alt where the window manager lets it through)
    Line,       // left drag with the line tool: a profile
    Pan,        // middle drag, or left drag with Shift
    WindowLevel // right drag
};

// One step of a gesture, as the window should act on it.
struct cdiGestureStep {
    enum class Event {
        None, // nothing to do (a press, a move below the threshold, a stray release)
        Drag, // the drag reached (x, y): update what it draws or sets
        End,  // the drag ended at (x, y)
        Click // the button was released without moving: zoom in (left) or out (right)
    };
    Event event = Event::None;
    cdiGestureKind kind = cdiGestureKind::None;
    cdiPointerButton button = cdiPointerButton::Left;
    int startX = 0, startY = 0; // where the button went down
    int lastX = 0, lastY = 0;   // the position of the step before (pans move by the difference)
    int x = 0, y = 0;
};

class cdiViewerGesture {
  public:
    // A press moves more than this many pixels along x or y before it is a drag.
    static constexpr int DragThreshold = 3;

    void SetLeftTool(cdiLeftTool chosen) { tool = chosen; }
    cdiLeftTool LeftTool() const { return tool; }

    // The kind of drag a press starts.
    static cdiGestureKind KindOf(cdiPointerButton button, const cdiPointerModifiers& modifiers,
                                 cdiLeftTool tool);

    // A press while another button is held is ignored: one gesture at a time.
    cdiGestureStep Press(cdiPointerButton button, const cdiPointerModifiers& modifiers, int x,
                         int y);
    cdiGestureStep Move(int x, int y);
    // Only the release of the button that started the gesture ends it. A
    // release far from the press is a drag even when no move came between.
    cdiGestureStep Release(cdiPointerButton button, int x, int y);
    // Forgets the gesture (a double click, the pointer captured elsewhere).
    void Cancel() { active = false; }

    bool Active() const { return active; }
    cdiGestureKind Kind() const { return active ? kind : cdiGestureKind::None; }
    bool Moved() const { return active && moved; }

  private:
    cdiGestureStep Step(cdiGestureStep::Event event, int x, int y);

    cdiLeftTool tool = cdiLeftTool::Rectangle;
    bool active = false;
    bool moved = false;
    cdiGestureKind kind = cdiGestureKind::None;
    cdiPointerButton button = cdiPointerButton::Left;
    int startX = 0, startY = 0;
    int lastX = 0, lastY = 0;
};

// The keys of the panes and what they do.
enum class cdiPaneKey { PageUp, PageDown, Home, End, Plus, Minus, Escape, Other };

struct cdiKeyAction {
    enum class Kind { None, StepSlice, Zoom, ResetZoom };
    Kind kind = Kind::None;
    int amount = 0; // slices to step (far for Home and End), or +1 / -1 zoom steps
};

// Page Up and Down step one slice; Home and End go as far as the range allows;
// + and - zoom about the pointer; Escape resets the zoom and pan.
cdiKeyAction cdiActionForKey(cdiPaneKey key);
