// The viewer's gestures and keys read from presses, moves and releases, with no window.
#include "cdiViewerGesture.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// One input of a gesture: a press, a move or a release.
struct Input {
    // Only type decides which gesture method the test loop calls. Move ignores button and
    // modifiers, and Release ignores modifiers, so those fields are just filler for those kinds.
    enum class Type { Press, Move, Release } type;
    cdiPointerButton button = cdiPointerButton::Left;
    int x = 0;
    int y = 0;
    cdiPointerModifiers modifiers{};
};

// Fields are filled in declaration order. Modifiers default to none, so a plain press holds no
// Shift, Ctrl or Alt.
Input Press(cdiPointerButton button, int x, int y, cdiPointerModifiers modifiers = {})
{
    return {Input::Type::Press, button, x, y, modifiers};
}
// Left is there only because the aggregate needs a button. The loop calls Move with the position
// alone.
Input Move(int x, int y)
{
    return {Input::Type::Move, cdiPointerButton::Left, x, y, {}};
}
// Release takes no modifiers, since the gesture's Release is called with button and position only.
Input Release(cdiPointerButton button, int x, int y)
{
    return {Input::Type::Release, button, x, y, {}};
}

// Each set turns on exactly one of the three flags, in the first, second and third place, so each
// case tests one modifier alone.
const cdiPointerModifiers Shift{true, false, false};
const cdiPointerModifiers Control{false, true, false};
const cdiPointerModifiers Alt{false, false, true};

using Event = cdiGestureStep::Event;
using Kind = cdiGestureKind;
constexpr auto Left = cdiPointerButton::Left;
constexpr auto Middle = cdiPointerButton::Middle;
constexpr auto Right = cdiPointerButton::Right;

} // namespace

TEST(cdiViewerGesture, PressMoveReleaseGiveClicksAndDrags)
{
    // Each case replays its inputs on a fresh gesture. Only the step returned by the last input is
    // checked, since earlier steps are overwritten.
    struct Case {
        const char* what;
        cdiLeftTool tool;
        std::vector<Input> inputs;
        // What the last input gives.
        Event event;
        Kind kind;
        cdiPointerButton button;
        int x, y;
    };
    // Rectangle is the default tool in most cases, so any Ellipse, Line, Pan or WindowLevel result
    // comes from the button or modifier alone. For example, Shift on the Line tool still pans.
    const Case cases[] = {
        {"left click",
         cdiLeftTool::Rectangle,
         {Press(Left, 10, 10), Release(Left, 10, 10)},
         Event::Click,
         Kind::None,
         Left,
         10,
         10},
        {"a wobble within the threshold is still a click",
         cdiLeftTool::Rectangle,
         {Press(Left, 10, 10), Move(13, 7), Release(Left, 12, 12)},
         Event::Click,
         Kind::None,
         Left,
         12,
         12},
        {"right click",
         cdiLeftTool::Rectangle,
         {Press(Right, 5, 5), Release(Right, 5, 5)},
         Event::Click,
         Kind::None,
         Right,
         5,
         5},
        {"left drag draws a rectangle",
         cdiLeftTool::Rectangle,
         {Press(Left, 10, 10), Move(30, 25)},
         Event::Drag,
         Kind::Rectangle,
         Left,
         30,
         25},
        {"its release ends it",
         cdiLeftTool::Rectangle,
         {Press(Left, 10, 10), Move(30, 25), Release(Left, 31, 26)},
         Event::End,
         Kind::Rectangle,
         Left,
         31,
         26},
        {"a release far away with no move between is a drag, not a click",
         cdiLeftTool::Rectangle,
         {Press(Left, 10, 10), Release(Left, 40, 40)},
         Event::End,
         Kind::Rectangle,
         Left,
         40,
         40},
        {"Ctrl gives the ellipse",
         cdiLeftTool::Rectangle,
         {Press(Left, 0, 0, Control), Move(20, 20)},
         Event::Drag,
         Kind::Ellipse,
         Left,
         20,
         20},
        {"Alt too, where the window manager passes it on",
         cdiLeftTool::Rectangle,
         {Press(Left, 0, 0, Alt), Move(20, 20)},
         Event::Drag,
         Kind::Ellipse,
         Left,
         20,
         20},
        {"the ellipse tool without modifiers",
         cdiLeftTool::Ellipse,
         {Press(Left, 0, 0), Move(20, 20)},
         Event::Drag,
         Kind::Ellipse,
         Left,
         20,
         20},
        {"the line tool draws a profile line",
         cdiLeftTool::Line,
         {Press(Left, 0, 0), Move(0, 20)},
         Event::Drag,
         Kind::Line,
         Left,
         0,
         20},
        {"Shift pans whatever the tool",
         cdiLeftTool::Line,
         {Press(Left, 0, 0, Shift), Move(9, 0)},
         Event::Drag,
         Kind::Pan,
         Left,
         9,
         0},
        {"middle drag pans",
         cdiLeftTool::Rectangle,
         {Press(Middle, 0, 0), Move(0, -9)},
         Event::Drag,
         Kind::Pan,
         Middle,
         0,
         -9},
        {"right drag sets window and level",
         cdiLeftTool::Rectangle,
         {Press(Right, 0, 0), Move(50, 0)},
         Event::Drag,
         Kind::WindowLevel,
         Right,
         50,
         0},
        {"a second button during a drag is ignored",
         cdiLeftTool::Rectangle,
         {Press(Left, 0, 0), Move(20, 20), Press(Right, 20, 20)},
         Event::None,
         Kind::None,
         Left,
         0,
         0},
        {"and its release too",
         cdiLeftTool::Rectangle,
         {Press(Left, 0, 0), Move(20, 20), Press(Right, 20, 20), Release(Right, 25, 25)},
         Event::None,
         Kind::None,
         Left,
         0,
         0},
        {"a release with no press is ignored",
         cdiLeftTool::Rectangle,
         {Release(Left, 3, 3)},
         Event::None,
         Kind::None,
         Left,
         0,
         0},
        {"moves with no button held are no drag",
         cdiLeftTool::Rectangle,
         {Move(3, 3), Move(90, 90)},
         Event::None,
         Kind::None,
         Left,
         0,
         0},
    };
    // A new gesture per case keeps no press or drag from one case leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cdiViewerGesture gesture;
        // The tool is set before the first input, so the press already sees it.
        gesture.SetLeftTool(c.tool);
        // Each input reassigns step, so after the loop it holds only the last input's result.
        cdiGestureStep step;
        for (const Input& input : c.inputs) {
            switch (input.type) {
            case Input::Type::Press:
                step = gesture.Press(input.button, input.modifiers, input.x, input.y);
                break;
            case Input::Type::Move:
                step = gesture.Move(input.x, input.y);
                break;
            case Input::Type::Release:
                step = gesture.Release(input.button, input.x, input.y);
                break;
            }
        }
        EXPECT_EQ(step.event, c.event);
        // With no event, kind, button and position mean nothing. The None cases therefore list
        // placeholder values (Left, 0, 0) that are never compared.
        if (c.event == Event::None)
            continue;
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.button, c.button);
        EXPECT_EQ(step.x, c.x);
        EXPECT_EQ(step.y, c.y);
    }
}

// lastX/lastY is the position before this step, and startX/startY is the press point. After the
// press at (100, 100), the first move reports last (100, 100). The second move, to (80, 80),
// reports last (90, 95).
TEST(cdiViewerGesture, DragStepsCarryTheStartAndThePreviousPosition)
{
    cdiViewerGesture gesture;
    gesture.Press(Middle, {}, 100, 100);
    const cdiGestureStep first = gesture.Move(90, 95);
    EXPECT_EQ(first.startX, 100);
    EXPECT_EQ(first.lastX, 100); // a pan moves by the whole way so far
    EXPECT_EQ(first.lastY, 100);
    const cdiGestureStep second = gesture.Move(80, 80);
    EXPECT_EQ(second.lastX, 90);
    EXPECT_EQ(second.lastY, 95);
    EXPECT_EQ(second.startY, 100);
    // The release comes at (80, 80), where the last move already was, so last equals the release
    // point and the pan adds nothing.
    const cdiGestureStep end = gesture.Release(Middle, 80, 80);
    EXPECT_EQ(end.event, Event::End);
    EXPECT_EQ(end.lastX, 80); // nothing more to pan
    // Once the drag ends, the gesture holds no press. A later left press and release on the same
    // spot is a plain click, with no drag kind left over.
    EXPECT_FALSE(gesture.Active());
    // The next press starts afresh.
    gesture.Press(Left, {}, 0, 0);
    EXPECT_EQ(gesture.Release(Left, 0, 0).event, Event::Click);
}

// After Cancel, the held right button's release is treated like a release with no press and gives
// no event.
TEST(cdiViewerGesture, CancelForgetsTheGesture)
{
    cdiViewerGesture gesture;
    gesture.Press(Right, {}, 0, 0);
    gesture.Cancel();
    EXPECT_FALSE(gesture.Active());
    EXPECT_EQ(gesture.Release(Right, 0, 0).event, Event::None);
}

TEST(cdiViewerGesture, KeysOfThePanes)
{
    struct Case {
        // The sign of amount gives the direction: up or in is positive, down or out is negative.
        // ResetZoom and None carry 0.
        cdiPaneKey key;
        cdiKeyAction::Kind kind;
        int amount;
    };
    const Case cases[] = {
        {cdiPaneKey::PageUp, cdiKeyAction::Kind::StepSlice, 1},
        {cdiPaneKey::PageDown, cdiKeyAction::Kind::StepSlice, -1},
        {cdiPaneKey::Plus, cdiKeyAction::Kind::Zoom, 1},
        {cdiPaneKey::Minus, cdiKeyAction::Kind::Zoom, -1},
        {cdiPaneKey::Escape, cdiKeyAction::Kind::ResetZoom, 0},
        {cdiPaneKey::Other, cdiKeyAction::Kind::None, 0},
    };
    for (const Case& c : cases) {
        const cdiKeyAction action = cdiActionForKey(c.key);
        // The key is cast to int so a failure names which key it was.
        EXPECT_EQ(action.kind, c.kind) << static_cast<int>(c.key);
        EXPECT_EQ(action.amount, c.amount) << static_cast<int>(c.key);
    }
    // Home and End go beyond any volume's first and last slice.
    EXPECT_LT(cdiActionForKey(cdiPaneKey::Home).amount, -100000);
    // Only the bound is checked: any Home value below -100000 and any End value above 100000
    // passes. The slice step lands past every volume's first or last slice.
    EXPECT_GT(cdiActionForKey(cdiPaneKey::End).amount, 100000);
}
