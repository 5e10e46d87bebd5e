// The interface languages. The numbers are stored in the per-user store
// ("ActiveLanguage") and passed to the statistics console.
#pragma once

namespace tenrod {

enum class Language
{
    English = 1,
    French = 2
};

} // namespace tenrod
