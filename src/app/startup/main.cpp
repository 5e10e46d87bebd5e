// Entry point of the `tenrod` executable.
#include "app/startup/startup.h"

int main(int argc, char** argv)
{
    return tenrod::runApplication(argc, argv);
}
