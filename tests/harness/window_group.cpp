// The worker window while it waits: hidden, a tool window, its icons and
// its minimised painting; a foreign timer changes nothing, and Help is
// taken by a handler of the program's own.

#include <windows.h>

#include <cmath>
#include <cstdio>

#include "tests/harness/groups.h"

namespace {

// The probe painted the worker as it is, then minimised at its own size
// and at one too small for the icon. Minimised, the icon's background is erased
// with the paint context and the icon drawn centred in the client area,
// rounding toward zero; otherwise nothing of the icon happens.
void ExpectPainting(Checks& checks, const ProbeReport& report) {
    checks.Expect(report.drawIconHooked != 0, "the probe found no DrawIcon import in the program");
    checks.Expect(report.paintContextHooked != 0, "the probe found no BeginPaint and EndPaint imports in the program");
    // A paint that never began is not ended.
    std::printf("  a minimised paint whose BeginPaint failed: %lld BeginPaint, %lld EndPaint\n", report.failedBeginPaints,
                report.endPaintsAfterFailure);
    checks.Expect(report.failedBeginPaints == 1 && report.endPaintsAfterFailure == 0,
                  "a minimised paint whose BeginPaint failed: %lld BeginPaint, %lld EndPaint, expected one and none",
                  report.failedBeginPaints, report.endPaintsAfterFailure);
    for (const PaintRecord& paint : report.paints) {
        const long long width = paint.clientWidth, height = paint.clientHeight;
        std::printf("  painted %s, client %lldx%lld: %lld icon(s) drawn, the last at %lld,%lld; %lld paint context(s) taken, %lld given back\n",
                    paint.minimised ? "minimised" : "as it is", width, height, paint.drawIcons, paint.drawIconX, paint.drawIconY,
                    paint.beginPaints, paint.endPaints);
        // The paint context the program takes it gives back, the same one.
        checks.Expect(paint.endPaints == paint.beginPaints && paint.endedDc == paint.beganDc,
                      "painted %s: %lld BeginPaint, %lld EndPaint (context %llx taken, %llx ended)",
                      paint.minimised ? "minimised" : "as it is", paint.beginPaints, paint.endPaints, paint.beganDc, paint.endedDc);
        if (!paint.minimised) {
            checks.Expect(paint.iconErases == 0 && paint.drawIcons == 0,
                          "painted as it is (%lldx%lld): %lld icon erase(s), %lld DrawIcon call(s), expected none",
                          width, height, paint.iconErases, paint.drawIcons);
            continue;
        }
        const long long x = (width - paint.iconWidth + 1) / 2;
        const long long y = (height - paint.iconHeight + 1) / 2;
        checks.Expect(paint.beginPaints == 1 && paint.beganDc == paint.iconEraseDc,
                      "minimised %lldx%lld: %lld paint context(s) taken (%llx), expected one, the one the icon was drawn with",
                      width, height, paint.beginPaints, paint.beganDc);
        checks.Expect(paint.iconErases == 1 && paint.iconEraseDc != 0 && paint.iconEraseLParam == 0,
                      "minimised %lldx%lld: %lld WM_ICONERASEBKGND (dc %llx, lParam %lld), expected one with the paint dc and 0",
                      width, height, paint.iconErases, paint.iconEraseDc, paint.iconEraseLParam);
        checks.Expect(paint.drawIcons == 1 && paint.drawIconDc == paint.iconEraseDc && paint.drawIconIcon == report.appIcon,
                      "minimised %lldx%lld: %lld DrawIcon call(s) (dc %llx, icon %llx), expected one of the application icon (%llx)",
                      width, height, paint.drawIcons, paint.drawIconDc, paint.drawIconIcon, report.appIcon);
        checks.Expect(paint.drawIconX == x && paint.drawIconY == y,
                      "minimised %lldx%lld: icon drawn at %lld,%lld, expected %lld,%lld", width, height,
                      paint.drawIconX, paint.drawIconY, x, y);
    }
}

}  // namespace

int WorkerWindow(const Programs& programs) {
    Checks checks("window");
    checks.Case("hidden tool window with the application icon, drag icon and minimised painting; "
                "a foreign timer or Help changes nothing; Help taken by the program's own handler");
    RunScenario(checks, TreeAfter::PortValueOff, [&] {
        bool workerChecked = false;
        ProbedProgram program(programs, programs.tolvane);
        WatchHooks hooks;
        hooks.onWorker = [&](ChildProcess& child, const WindowFacts& worker) {
            workerChecked = true;
            // Hidden all along is the run's own check (ExpectQuietNormalRun).
            checks.Expect((worker.exStyle & WS_EX_TOOLWINDOW) != 0, "no WS_EX_TOOLWINDOW: ex-style %llx", static_cast<unsigned long long>(worker.exStyle));
            checks.Expect((worker.exStyle & WS_EX_APPWINDOW) == 0, "WS_EX_APPWINDOW still set: ex-style %llx", static_cast<unsigned long long>(worker.exStyle));
            checks.Expect(worker.owner == nullptr, "the worker has an owner");

            ProbeReport report = {};
            if (checks.Expect(program.probe.Ask(worker.hwnd, kProbeWorker, report), "the in-process probe gave no report")) {
                checks.Expect(report.appIcon != 0, "the program's icon %u does not load", kAppIconId);
                checks.Expect(report.bigIcon == report.appIcon, "big icon %llx, expected the application icon (%llx)", report.bigIcon, report.appIcon);
                checks.Expect(report.smallIcon == report.appIcon, "small icon %llx, expected the application icon (%llx)", report.smallIcon, report.appIcon);
                checks.Expect(report.dragIcon == report.appIcon, "WM_QUERYDRAGICON gave %llx, expected the application icon (%llx)", report.dragIcon, report.appIcon);
                ExpectPainting(checks, report);
                std::printf("  passed on to the window's own procedure: Help %lld time(s), an unhandled command %lld\n",
                            report.helpPassedOn, report.unhandledPassedOn);
                checks.Expect(report.callWindowProcHooked != 0, "the probe found no CallWindowProcW import in the program");
                checks.Expect(report.unhandledPassedOn == 1,
                              "a command nothing handles (%u) went on to the window's own procedure %lld time(s), expected once",
                              kUnhandledCommandId, report.unhandledPassedOn);
                checks.Expect(report.helpPassedOn == 0,
                              "the Help command went on to the window's own procedure %lld time(s): no handler of the program took it",
                              report.helpPassedOn);
            }

            DWORD_PTR result = 0;
            ::SendMessageTimeoutW(worker.hwnd, WM_TIMER, kForeignTimerId, 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
            // A timer that showed the worker is the run's own check: the
            // watch's next look at the windows sees it (ExpectQuietNormalRun).
            checks.Expect(::IsWindow(worker.hwnd) && child.IsRunning(), "a WM_TIMER with id 2 closed the worker");

            // Help sent from outside, as well as by the probe from inside.
            ::SendMessageTimeoutW(worker.hwnd, WM_COMMAND, MAKEWPARAM(kHelpCommandId, 0), 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
            checks.Expect(::IsWindow(worker.hwnd) && child.IsRunning(), "the Help command closed the worker");
            checks.Expect(ProgramWindowsOf(child.Id()).size() == 1, "the Help command opened a window");
        };
        const RunRecord run = program.Watch(hooks);
        checks.Expect(workerChecked, "no worker window \"%ls\" was seen", kWorkerTitle);
        ExpectQuietNormalRun(checks, run);
        checks.Expect(run.lifetimeMs >= kCloseDelayMs, "ended after %.0f ms, before the designed delay", run.lifetimeMs);
        checks.Expect(run.lifetimeMs <= kCloseDelayMs + kCloseDelaySlackMs, "ended after %.0f ms, far beyond the delay", run.lifetimeMs);
        // The worker answers once its initialisation, which arms the timer, has
        // returned: from then on it lives for the designed delay.
        const double workerLived = MillisecondsBetween(run.workerAnsweredAt, run.workerGoneAt);
        std::printf("  the worker lived %.0f ms after its first answer\n", workerLived);
        checks.Expect(run.workerGoneAt != 0 && std::abs(workerLived - kCloseDelayMs) <= kDelayToleranceMs,
                      "the worker lived %.0f ms after its first answer, expected %.0f (+-%.0f)", workerLived, kCloseDelayMs,
                      kDelayToleranceMs);
        size_t workers = 0;
        for (const auto& window : run.windowsSeen) {
            workers += IsWorker(window) ? 1 : 0;
        }
        checks.Expect(run.windowsSeen.size() == 1 && workers == 1, "%zu top-level windows seen, expected the worker alone", run.windowsSeen.size());
    });
    return checks.Failures();
}
