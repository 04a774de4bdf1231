#pragma once

// Factories of the language catalogs, one per language file; only lookupL
// calls them.

#include "ui/l10n/app_localizations.h"

#include <memory>

namespace stelmar::catalogs {

std::unique_ptr<L> makeDe();
std::unique_ptr<L> makeEn();
std::unique_ptr<L> makeEs();
std::unique_ptr<L> makeFr();
std::unique_ptr<L> makeHi();
std::unique_ptr<L> makeId();
std::unique_ptr<L> makeIt();
std::unique_ptr<L> makeJa();
std::unique_ptr<L> makeKo();
std::unique_ptr<L> makePl();
std::unique_ptr<L> makePt();
std::unique_ptr<L> makeRu();
std::unique_ptr<L> makeTr();
std::unique_ptr<L> makeUk();
std::unique_ptr<L> makeVi();
std::unique_ptr<L> makeZh();

}  // namespace stelmar::catalogs
