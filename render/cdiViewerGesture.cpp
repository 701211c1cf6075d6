// Reading mouse gestures over the panes, and the panes' keys.
#include "cdiViewerGesture.h"

#include <cstdlib>

cdiGestureKind cdiViewerGesture::KindOf(cdiPointerButton button,
                                        const cdiPointerModifiers& modifiers, cdiLeftTool tool)
{
    // Middle and right buttons decide the kind by themselves, whatever modifiers are held; only a
    // left press goes on to the modifiers and then the tool.
    switch (button) {
    case cdiPointerButton::Middle:
        return cdiGestureKind::Pan;
    case cdiPointerButton::Right:
        return cdiGestureKind::WindowLevel;
    case cdiPointerButton::Left:
        break;
    }
    // Shift is tested before Ctrl and Alt, so a left press with Shift and Ctrl together pans.
    if (modifiers.shift)
        return cdiGestureKind::Pan;
    // Window managers take Alt-drag to move windows; Ctrl is left to the program.
    if (modifiers.control || modifiers.alt)
        return cdiGestureKind::Ellipse;
    switch (tool) {
    case cdiLeftTool::Ellipse:
        return cdiGestureKind::Ellipse;
    case cdiLeftTool::Line:
        return cdiGestureKind::Line;
    case cdiLeftTool::Rectangle:
        // The rectangle tool falls through to the final return, which is therefore also what a
        // left press gives for any other tool value.
        break;
    }
    return cdiGestureKind::Rectangle;
}

// Copies the gesture's start and previous position into the step, then records (x, y) as the new
// previous position, so successive Drag steps chain lastX to x without gaps and a pan can add up
// their differences.
cdiGestureStep cdiViewerGesture::Step(cdiGestureStep::Event event, int x, int y)
{
    cdiGestureStep step;
    step.event = event;
    step.kind = kind;
    step.button = button;
    step.startX = startX;
    step.startY = startY;
    step.lastX = lastX;
    step.lastY = lastY;
    step.x = x;
    step.y = y;
    lastX = x;
    lastY = y;
    return step;
}

cdiGestureStep cdiViewerGesture::Press(cdiPointerButton pressed,
                                       const cdiPointerModifiers& modifiers, int x, int y)
{
    // A second press during a gesture returns a None step and keeps the first button, its kind and
    // its start.
    if (active)
        return {};
    active = true;
    moved = false;
    button = pressed;
    // The kind is fixed at the press, so modifiers pressed or let go during the drag do not change
    // it.
    kind = KindOf(pressed, modifiers, tool);
    startX = lastX = x;
    startY = lastY = y;
    return {};
}

cdiGestureStep cdiViewerGesture::Move(int x, int y)
{
    if (!active)
        return {};
    // With a threshold of 3, a move to 4 pixels from the start along either axis makes it a drag;
    // after that, moved stays true even when the pointer comes back to the start.
    if (!moved && (std::abs(x - startX) > DragThreshold || std::abs(y - startY) > DragThreshold))
        moved = true;
    if (!moved)
        return {};
    return Step(cdiGestureStep::Event::Drag, x, y);
}

cdiGestureStep cdiViewerGesture::Release(cdiPointerButton released, int x, int y)
{
    if (!active || released != button)
        return {};
    // The Drag step of this call is dropped, but when it counts it has already set lastX and lastY
    // to (x, y), so the End step below carries no further pan difference.
    Move(x, y);
    active = false;
    if (!moved) {
        cdiGestureStep click = Step(cdiGestureStep::Event::Click, x, y);
        // A click carries no gesture kind; its button field tells a left click from a right one.
        click.kind = cdiGestureKind::None;
        return click;
    }
    return Step(cdiGestureStep::Event::End, x, y);
}

cdiKeyAction cdiActionForKey(cdiPaneKey key)
{
    // Home and End step further than any volume has slices; the slider stops them.
    constexpr int FarAway = 1 << 20;
    switch (key) {
    case cdiPaneKey::PageUp:
        return {cdiKeyAction::Kind::StepSlice, 1};
    case cdiPaneKey::PageDown:
        return {cdiKeyAction::Kind::StepSlice, -1};
    case cdiPaneKey::Home:
        return {cdiKeyAction::Kind::StepSlice, -FarAway};
    case cdiPaneKey::End:
        return {cdiKeyAction::Kind::StepSlice, FarAway};
    case cdiPaneKey::Plus:
        return {cdiKeyAction::Kind::Zoom, 1};
    case cdiPaneKey::Minus:
        return {cdiKeyAction::Kind::Zoom, -1};
    case cdiPaneKey::Escape:
        return {cdiKeyAction::Kind::ResetZoom, 0};
    case cdiPaneKey::Other:
        break;
    }
    // Other yields the default action: kind None, amount 0.
    return {};
}
