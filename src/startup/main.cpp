// Entry point of the `tenrod` executable.
#include "startup/startup.h"

using namespace tenrod;

int main(int argc, char** argv)
{
    return runApplication(argc, argv);
}
