// Helper for the interrupted-write test: rewrites one settings key for ever, until the test kills it.
#include "Nimbrel.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    fnNBInitial();
    fnNBIniSetFile(argv[1]);
    for (int i = 1;; ++i)
        fnNBIniWriteInt("Time", "Second", i);
}
