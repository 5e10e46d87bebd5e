// The identification confirmation in use, installed by the interface or by a test.
#include "clinical/nidconfirmation.h"

namespace tenrod {

namespace {
INidConfirmation* g_confirmation = nullptr;
}

INidConfirmation* nidConfirmation()
{
    return g_confirmation;
}

INidConfirmation* setNidConfirmation(INidConfirmation* confirmation)
{
    INidConfirmation* previous = g_confirmation;
    g_confirmation = confirmation;
    return previous;
}

} // namespace tenrod
