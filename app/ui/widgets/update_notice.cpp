#include "ui/widgets/update_notice.h"

namespace stelmar::ui {

UpdatePrompt updatePromptFor(const std::optional<AppUpdateInfo>& info, const std::optional<std::string>& runningVersion)
{
    if (!info || !runningVersion) {
        return UpdatePrompt::none;
    }
    if (info->isUnsupported(*runningVersion)) {
        return UpdatePrompt::unsupported;
    }
    if (info->isOutdated(*runningVersion)) {
        return UpdatePrompt::available;
    }
    return UpdatePrompt::none;
}

UnsupportedVersionBanner::UnsupportedVersionBanner(UiContext& context, std::function<void()>, QWidget* parent)
    : QWidget(parent), context_(context), title_(nullptr), body_(nullptr), button_(nullptr)
{
}

void UnsupportedVersionBanner::setRunningVersion(const QString& version) { version_ = version; }
void UnsupportedVersionBanner::paintEvent(QPaintEvent*) {}
void UnsupportedVersionBanner::retranslate() {}

UpdateStatusEntry::UpdateStatusEntry(UiContext& context, std::function<void()>, QWidget* parent)
    : QWidget(parent), context_(context), text_(nullptr), button_(nullptr)
{
}

void UpdateStatusEntry::setInfo(const AppUpdateInfo& info) { latestVersion_ = QString::fromStdString(info.latestVersion); }
void UpdateStatusEntry::retranslate() {}

QCoro::Task<bool> showUpdateDialog(UiContext&, QWidget*, int, AppUpdateInfo)
{
    co_return false;
}

QCoro::Task<void> runUpdateAction(UiContext&, QWidget*, std::optional<AppUpdateInfo>, int, UrlOpener)
{
    co_return;
}

} // namespace stelmar::ui
