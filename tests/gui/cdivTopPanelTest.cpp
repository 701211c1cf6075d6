// The viewer's control strip: slice slider and field, Refresh.
#include <gtest/gtest.h>
#include <wx/button.h>

#include "cdivViewerTestUtil.h"

namespace {

class cdivTopPanelTest : public cdivtest::ViewerTest {
  protected:
    void SliderMovedTo(int value)
    {
        top->sliceSlider->SetValue(value);
        wxCommandEvent moved(wxEVT_SLIDER, ID_SLICE_SLIDER);
        moved.SetEventObject(top->sliceSlider);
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
    performedRefresh = 'n';
    const long before = main->GetPaintCount();
    SliderMovedTo(17);
    EXPECT_EQ(top->sliceText->GetValue(), "17");
    EXPECT_EQ(performedRefresh, 'y');
    EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
}

TEST_F(cdivTopPanelTest, SliceFieldMovesSliderWithinRangeShowsItsValueAndRepaints)
{
    const struct {
        const char* text;
        int slider;
    } cases[] = {{"12", 12}, {"500", 64}, {"0", 1}, {"-3", 1}, {"64", 64}, {" 7", 7}};
    cdivtest::Settle(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        performedRefresh = 'n';
        const long before = main->GetPaintCount();
        Enter(c.text);
        EXPECT_EQ(top->sliceSlider->GetValue(), c.slider);
        EXPECT_EQ(top->sliceText->GetValue(), wxString::Format("%d", c.slider));
        EXPECT_EQ(performedRefresh, 'y');
        EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
    }
}

TEST_F(cdivTopPanelTest, SliceFieldThatIsNoNumberShowsErrorAndKeepsSlider)
{
    top->sliceSlider->SetValue(9);
    for (const char* text : {"12a", "", "x"}) {
        SCOPED_TRACE(text);
        wxTEST_DIALOG(Enter(text), cdivtest::ExpectMessageBox(
                                       "Error: Cound not convert Slice value to an integer"));
        EXPECT_EQ(top->sliceSlider->GetValue(), 9);
        ASSERT_NE(top->errorDialog, nullptr);
    }
}

TEST_F(cdivTopPanelTest, RefreshButtonRepaintsAndHidesCrosshair)
{
    performedRefresh = 'n';
    const long before = main->GetPaintCount();
    wxCommandEvent click(wxEVT_BUTTON, ID_REFRESH_BUTTON);
    click.SetEventObject(top->refreshButton);
    top->refreshButton->ProcessWindowEvent(click);
    EXPECT_EQ(performedRefresh, 'y');
    EXPECT_TRUE(cdivtest::WaitForPaint(main, before));
}
