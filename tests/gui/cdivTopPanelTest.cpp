// The viewer's control strip: slice slider and field, Refresh.
#include <gtest/gtest.h>
#include <wx/button.h>

#include "cdivViewerTestUtil.h"

namespace {

// Each helper sets the control first and then sends its event by hand, since a slider's SetValue
// and a text field's ChangeValue raise no event of their own; the handler thus runs at once,
// inside ProcessWindowEvent.
class cdivTopPanelTest : public cdivtest::ViewerTest {
  protected:
    void SliderMovedTo(int value)
    {
        top->sliceSlider->SetValue(value);
        wxCommandEvent moved(wxEVT_SLIDER, ID_SLICE_SLIDER);
        moved.SetEventObject(top->sliceSlider);
        // The event carries the slider's new value as well, as a real slider event would.
        moved.SetInt(value);
        top->sliceSlider->ProcessWindowEvent(moved);
    }

    void Enter(const char* text)
    {
        top->sliceText->ChangeValue(text);
        wxCommandEvent entered(wxEVT_TEXT_ENTER, ID_SLICE_TEXT);
        entered.SetEventObject(top->sliceText);
        entered.SetString(text);
        top->sliceText->ProcessWindowEvent(entered);
    }
};

} // namespace

TEST_F(cdivTopPanelTest, SliceSliderWritesFieldAndRepaints)
{
    const long before = main->GetPaintCount();
    SliderMovedTo(17);
    EXPECT_EQ(top->sliceText->GetValue(), "17");
    EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
}

TEST_F(cdivTopPanelTest, SliceFieldMovesSliderWithinRangeShowsItsValueAndRepaints)
{
    const struct {
        const char* text;
        int slider;
    } cases[] = {{"12", 12}, {"500", 63}, {"0", 0}, {"-3", 0}, {"63", 63}, {" 7", 7}};
    // Pending paints run first, so that a paint counted below is one the entry caused.
    cdivtest::Settle(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const long before = main->GetPaintCount();
        Enter(c.text);
        EXPECT_EQ(top->sliceSlider->GetValue(), c.slider);
        EXPECT_EQ(top->sliceText->GetValue(), wxString::Format("%d", c.slider));
        EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
    }
}

TEST_F(cdivTopPanelTest, SliceFieldThatIsNoNumberSaysWhyAndGoesBackToTheSlider)
{
    // The slider starts at 9, so each refused entry must leave it there and put "9" back in the
    // field.
    top->sliceSlider->SetValue(9);
    for (const char* text : {"12a", "", "x"}) {
        SCOPED_TRACE(text);
        top->sliceText->ChangeValue(text);
        // The message box is answered with OK; for the empty text its message quotes "" as the
        // slice.
        wxTEST_DIALOG(Enter(text),
                      cdivtest::ExpectMessageBox(wxString::Format(
                          "Error: Could not take \"%s\" as a slice: type a whole number from 0 "
                          "to 63.",
                          text)));
        EXPECT_EQ(top->sliceSlider->GetValue(), 9);
        // The bad text does not stay: the field shows the slider's slice again.
        EXPECT_EQ(top->sliceText->GetValue(), "9");
        ASSERT_NE(top->errorDialog, nullptr);
    }
}

TEST_F(cdivTopPanelTest, RefreshButtonRepaints)
{
    const long before = main->GetPaintCount();
    wxCommandEvent click(wxEVT_BUTTON, ID_REFRESH_BUTTON);
    click.SetEventObject(top->refreshButton);
    top->refreshButton->ProcessWindowEvent(click);
    EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
}
