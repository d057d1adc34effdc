#include "messages/package_report/package_report_decoders.h"

#include "messages/package_report/package_report_messages.h"

std::span<const MessageDecoder> PackageReportMessageDecoders() {
    using Morvane::InstalledPackageQueryMessage;
    using Morvane::InstalledPackageReportMessage;
    using Morvane::TreeOptionsMessage;
    using Morvane::XmlMssg;
    // Three classes share type 914; a seed's selector byte picks among them
    // in this order.
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(XmlMssg),
        MRV_DECODER_ROW(TreeOptionsMessage),
        MRV_DECODER_ROW(InstalledPackageReportMessage),
        MRV_DECODER_ROW(InstalledPackageQueryMessage),
    };
    return kRows;
}
