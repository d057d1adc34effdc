/* Forced into each of the fpga module's sources in the fuzz build: every
 * variable the module defines, initialised or not, lands in one of two
 * sections of its own, so that a fuzz target can keep the module's data as
 * the load left it and put all of it back, none missed, before each input
 * (kernel/fpga/testing/fpga_fuzz_module.h). Only the placement changes. */
#pragma clang section data = "fpga_module_data" bss = "fpga_module_bss"
