// A module file without the entry point: loading it must give no boards.
extern "C" __attribute__((visibility("default"))) int vexsim_case_no_entry() { return 1; }
