// Helper for the tests of writes from more than one process.
//   nimbrel_writer <ini>                   rewrites one key for ever, until the test kills it
//   nimbrel_writer <ini> <prefix> <count>  writes [Keys] <prefix>1=1 ... <prefix><count>=<count>, then exits with
//                                          the number of writes that failed
#include <cstdlib>
#include <string>

#include "Nimbrel.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    fnNBInitial();
    fnNBIniSetFile(argv[1]);
    if (argc < 4) {
        for (int i = 1;; ++i)
            fnNBIniWriteInt("Time", "Second", i);
    }
    const int count = std::atoi(argv[3]);
    int failed = 0;
    for (int i = 1; i <= count; ++i)
        failed += fnNBIniWriteInt("Keys", (argv[2] + std::to_string(i)).c_str(), i) != 0;
    return failed;
}
