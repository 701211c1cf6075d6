// Viewer drawing costs: a full repaint of six panes through one image per paint
// against one pen and point per pixel, and one crosshair motion in six-point mode
// with the repaint of the overlay it asks for.
// Run under a display (xvfb-run -a bench/gui/cdiViewerBench).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/pen.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "cdiPaneImage.h"
#include "cdiPaneLayout.h"
#include "cdiViewerFrame.h"
#include "cdivGlobals.h"
#include "cdivMainPanel.h"

namespace {

// The panes' area at their usual size.
const wxSize ImageArea(cdiPaneLayout::WidthFor(cdiPaneLayout::ReferenceSide),
                       cdiPaneLayout::HeightFor(cdiPaneLayout::ReferenceSide));

// A viewer with six side x side panes of a smooth signed pattern, zero-level in
// the lower row, as after six loads.
cdiViewerFrame* MakeViewer(int side, bool show)
{
    auto* frame =
        new cdiViewerFrame("RUZOZIDUV Image Data Viewer", wxPoint(250, 150), wxSize(840, 770));
    for (int k = 1; k <= 6; ++k) {
        cdiScalarDataset& volume = frame->Volume(k);
        volume.SetSize(side, side, 1);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                volume.SetValue(x, y, 0, (x - side / 2) * 0.5 + (y % 37) - 3.0 * k);
        if (k > 3)
            frame->mainPanel->ZeroLevelCheck(k)->SetValue(true);
    }
    for (int k = 1; k <= 6; ++k)
        frame->mainPanel->MarkPaneLoaded(k);
    ZoomCenterX = ZoomCenterY = side / 2;
    if (show) {
        frame->Show(true);
        for (int i = 0; i < 20; ++i)
            wxTheApp->Yield(true);
    }
    return frame;
}

// The paint's pixel work as the viewer does it: the image area composed from the
// six panes' pixels, turned into one bitmap and drawn into the buffer.
void RepaintThroughImage(benchmark::State& state)
{
    cdiViewerFrame* frame = MakeViewer(static_cast<int>(state.range(0)), false);
    wxBitmap buffer(ImageArea.x, ImageArea.y, 24);
    wxMemoryDC dc(buffer);
    wxImage canvas(ImageArea, false);
    for (auto _ : state) {
        const cdiImageArea area = frame->ComposeImageArea(ImageArea.x, ImageArea.y);
        std::copy(area.Rgb().begin(), area.Rgb().end(), canvas.GetData());
        dc.DrawBitmap(wxBitmap(canvas), 0, 0);
    }
    dc.SelectObject(wxNullBitmap);
    frame->Destroy();
    wxTheApp->Yield(true);
}

// The same pixels drawn as the paint algorithm spells it out: a background
// rectangle, then for every pixel a new solid pen of its packed colour and a point.
void RepaintPenPerPixel(benchmark::State& state)
{
    cdiViewerFrame* frame = MakeViewer(static_cast<int>(state.range(0)), false);
    wxBitmap buffer(ImageArea.x, ImageArea.y, 24);
    wxMemoryDC dc(buffer);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    for (auto _ : state) {
        dc.SetPen(wxPen(face, 1, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(face, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(0, 0, ImageArea.x, ImageArea.y);
        for (int k = 1; k <= 6; ++k) {
            const cdiPaneImage pane = cdiPaneImage::Render(frame->Volume(k), frame->PaneView(k));
            const wxPoint origin = frame->mainPanel->DrawingOrigin(k);
            for (int i = 0; i < pane.Width(); ++i)
                for (int j = 0; j < pane.Height(); ++j) {
                    if (pane.IsBackground(i, j))
                        continue;
                    const unsigned long packed =
                        pane.Red(i, j) | (static_cast<unsigned long>(pane.Green(i, j)) << 8) |
                        (static_cast<unsigned long>(pane.Blue(i, j)) << 16);
                    dc.SetPen(wxPen(wxColour(packed), 1, wxPENSTYLE_SOLID));
                    dc.DrawPoint(origin.x + i, origin.y + j);
                }
        }
    }
    dc.SelectObject(wxNullBitmap);
    frame->Destroy();
    wxTheApp->Yield(true);
}

// One pointer motion in six-point mode and the paint it asks for: the panes'
// composed pixels kept, the six crosshairs drawn over a copy, one bitmap blitted.
void CrosshairMotionSixPoint(benchmark::State& state)
{
    cdiViewerFrame* frame = MakeViewer(256, true);
    cdivMainPanel* panel = frame->mainPanel;
    frame->RequestRepaint();
    for (int i = 0; i < 50 && panel->GetPaintCount() == 0; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    sixPointCrossHair = 'y';
    int step = 0;
    for (auto _ : state) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(wxPoint(20 + step % 200, 40 + (step * 7) % 200));
        motion.SetEventObject(panel);
        panel->ProcessWindowEvent(motion);
        panel->Update(); // the paint the motion asked for, now
        ++step;
    }
    state.counters["paints"] = static_cast<double>(panel->GetPaintCount());
    frame->Destroy();
    wxTheApp->Yield(true);
}

class BenchApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

} // namespace

BENCHMARK(RepaintThroughImage)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(RepaintPenPerPixel)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RepaintPenPerPixel)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(CrosshairMotionSixPoint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    wxApp::SetInstance(new BenchApp);
    wxEntryStart(argc, argv);
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
