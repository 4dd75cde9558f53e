/*
 * Judges the bytes of a fetched update document and logs the outcome. verdict() checks size,
 * envelope and signature in that order and returns at the first failure, so only a manifest with a
 * verified signature reaches the rules. The verifier itself does not change between checks; the
 * highest serial lives in the UpdateState passed in by the caller.
 */
#include "net/UpdateVerifier.h"

#include "api/UpdateEnvelope.h"
#include "api/UpdateState.h"
#include "net/ManifestSignature.h"

#include <QDebug>

UpdateVerifier::UpdateVerifier(const QByteArray& publicKeyPem, const FourPartVersion& running)
    : publicKeyPem(publicKeyPem)
    , running(running)
{
}

UpdateVerifier::Result UpdateVerifier::check(const QByteArray& body, const QDateTime& now, UpdateState& state) const
{
    const Result result = verdict(body, now, state);
    log(result);
    return result;
}

UpdateVerifier::Result UpdateVerifier::verdict(const QByteArray& body, const QDateTime& now, UpdateState& state) const
{
    using Verdict = UpdateRules::Verdict;
    Result result;
    // A body of exactly MaxBytes still passes.
    if (body.size() > UpdateEnvelope::MaxBytes) {
        result.verdict = Verdict::TooLarge;
        return result;
    }
    const UpdateEnvelope envelope = UpdateEnvelope::read(body);
    if (!envelope.isValid()) {
        result.verdict = Verdict::NotSigned;
        return result;
    }
    // Nothing of the manifest is read before its signature has verified.
    if (!ManifestSignature::verify(publicKeyPem, envelope.manifest, envelope.signature)) {
        result.verdict = Verdict::BadSignature;
        return result;
    }
    const UpdateManifest manifest = UpdateManifest::read(envelope.manifest);
    UpdateRules::Context context;
    context.product = UpdateRules::product();
    context.platform = UpdateRules::platform();
    context.running = running;
    context.now = now;
    // Read before the serial is raised below, so a manifest is measured against earlier ones and
    // not against itself.
    context.highestSerial = state.highestSerial();
    result.verdict = UpdateRules::check(manifest, context);
    // Decided by the verdict, separately from acceptance. A document with a bad signature has
    // returned by now and cannot move the serial.
    if (UpdateRules::raisesSerial(result.verdict))
        state.raiseSerial(manifest.serial);
    // On a refusal the result keeps its default manifest, which is why log() prints manifest
    // fields only for an accepted one.
    if (result.verdict == Verdict::Accepted)
        result.manifest = manifest;
    return result;
}

// Also called by UpdateCheck for a reply cut during the transfer, which never reaches check().
void UpdateVerifier::log(const Result& result)
{
    if (result.verdict == UpdateRules::Verdict::Accepted) {
        qDebug() << "[INFO] update offered:" << result.manifest.version.toString() << "serial"
                 << result.manifest.serial;
        return;
    }
    qDebug() << "[WARNING] update manifest refused:" << UpdateRules::reason(result.verdict);
}
