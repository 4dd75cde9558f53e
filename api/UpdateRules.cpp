/*
 * Decides whether a manifest is an offer for this program. The caller supplies the time, the
 * running version and the highest serial seen in a Context, so check reads no clock or stored
 * state and the same input gives the same verdict. raisesSerial then tells whether the verdict may
 * lift that serial.
 */
#include "api/UpdateRules.h"

#include "api/UpdateManifest.h"

QString UpdateRules::product()
{
    return QStringLiteral("veskaro-assistant");
}

QString UpdateRules::platform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("win64");
#else
    return QStringLiteral("linux-amd64");
#endif
}

FourPartVersion UpdateRules::runningVersion()
{
    return FourPartVersion::parse(QStringLiteral(VESKARO_VERSION));
}

UpdateRules::Verdict UpdateRules::check(const UpdateManifest& manifest, const Context& context)
{
    if (!manifest.isValid())
        return Verdict::Malformed;
    if (manifest.product != context.product)
        return Verdict::WrongProduct;
    if (manifest.platform != context.platform)
        return Verdict::WrongPlatform;
    // Without a valid current time expiry cannot be judged, so it counts as expired; so does the
    // exact moment of expiry.
    if (!context.now.isValid() || context.now >= manifest.expires)
        return Verdict::Expired;
    // An equal serial passes, so the same manifest can be checked again: with 7 seen, 7 passes and
    // 6 does not.
    if (manifest.serial < context.highestSerial)
        return Verdict::OlderSerial;
    if (!(context.running < manifest.version))
        return Verdict::NotNewer;
    return Verdict::Accepted;
}

bool UpdateRules::raisesSerial(Verdict verdict)
{
    // Both verdicts are reached only after the product, platform, expiry and serial rules have
    // passed, so the serial cannot go down.
    return verdict == Verdict::Accepted || verdict == Verdict::NotNewer;
}

const char* UpdateRules::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return "accepted";
    case Verdict::TooLarge:
        return "reply too large";
    case Verdict::NotSigned:
        return "not a signed manifest";
    case Verdict::BadSignature:
        return "signature does not verify";
    case Verdict::Malformed:
        return "malformed manifest";
    case Verdict::WrongProduct:
        return "wrong product";
    case Verdict::WrongPlatform:
        return "wrong platform";
    case Verdict::Expired:
        return "expired";
    case Verdict::OlderSerial:
        return "serial lower than one seen";
    case Verdict::NotNewer:
        return "version not newer";
    }
    return "unknown";
}
