// A small library loaded by the dynamic-library tests.
extern "C" int vexDlFixtureAnswer() { return 42; }
