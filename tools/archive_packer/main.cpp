/*
 * Passes the command line to archive_packer::Run and returns its exit code.
 */
#include "tools/archive_packer/packer.h"

int main(int argc, char** argv) { return archive_packer::Run(argc, argv); }
