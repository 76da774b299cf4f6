// Which cases of a screen test program draw: save a state as a PNG, through
// ScreenDriver::savePng (also when a pass leaves that state to the other
// theme's pass) or CardDriver::savePng. The PNG passes (scripts/png-pass.sh)
// run the program again per window size and theme for the PNGs alone; a
// case that draws nothing saves nothing and measures no contrast there, so
// they leave out the cases seen to run and pass without drawing.
//
// The normal test run of a program (TABULON_SHOT_DIR set, the tests' own
// window sizes, the light theme) lists each such case, "Suite.Name" a line,
// in "<TABULON_SHOT_DIR>/undrawn/<program file name>"; the build empties the
// list whenever it links the program again. The list holds only what was
// seen: a case not in it (new, failed, skipped, or not yet run since the
// build) is run by the passes, so a case that draws can never be left out.
#pragma once

class ShotCases {
  public:
    // The running case draws (the drivers' savePng call it).
    static void noteDrawing();
};
