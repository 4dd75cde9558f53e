// Any update document through the envelope reader, and any manifest bytes
// through the manifest reader and the rules. The manifest reader only sees
// signed bytes, but a vendor's slip must still be refused, never crash.

#include "FuzzCheck.h"
#include "FuzzWholeInput.h"

#include "api/UpdateEnvelope.h"
#include "api/UpdateManifest.h"
#include "api/UpdateRules.h"

#include <QByteArray>

namespace {

// Used for the manifest inside an envelope and for the bare input. The first block states what a
// valid manifest promises its users; the rules then run on valid and invalid manifests alike.
void checkManifest(const QByteArray& bytes)
{
    const UpdateManifest manifest = UpdateManifest::read(bytes);
    if (manifest.isValid()) {
        FUZZ_CHECK(bytes.size() <= UpdateManifest::MaxBytes);
        FUZZ_CHECK(!manifest.product.isEmpty() && !manifest.platform.isEmpty());
        FUZZ_CHECK(manifest.version.isValid());
        FUZZ_CHECK(manifest.installerUrl.scheme() == QLatin1String("https"));
        FUZZ_CHECK(!manifest.installerUrl.host().isEmpty() && manifest.installerUrl.userInfo().isEmpty());
        FUZZ_CHECK(manifest.installerSize > 0 && manifest.installerSize <= UpdateManifest::MaxInstallerBytes);
        // The raw digest of 32 bytes, not its 64 hex digits.
        FUZZ_CHECK(manifest.installerSha256.size() == 32);
        FUZZ_CHECK(manifest.notes.size() <= UpdateManifest::MaxNotesLength);
        FUZZ_CHECK(manifest.serial > 0);
        FUZZ_CHECK(manifest.published.isValid() && manifest.expires > manifest.published);
    }
    UpdateRules::Context context;
    context.product = UpdateRules::product();
    context.platform = UpdateRules::platform();
    context.running = UpdateRules::runningVersion();
    // The manifest's own publication time serves as the clock, so the verdict does not hang on the
    // day the fuzzer runs. An invalid manifest gets a null time.
    context.now = manifest.isValid() ? manifest.published : QDateTime();
    const UpdateRules::Verdict verdict = UpdateRules::check(manifest, context);
    // Acceptance needs a strictly newer version: with equal versions it must not happen. The
    // reason for a refusal is left open here, except for an invalid manifest, which must give
    // Malformed.
    if (verdict == UpdateRules::Verdict::Accepted) {
        FUZZ_CHECK(manifest.isValid() && context.running < manifest.version);
        FUZZ_CHECK(manifest.product == context.product && manifest.platform == context.platform);
    }
    if (!manifest.isValid())
        FUZZ_CHECK(verdict == UpdateRules::Verdict::Malformed);
}

} // namespace

void fuzzWholeInput(const QByteArray& body)
{
    const UpdateEnvelope envelope = UpdateEnvelope::read(body);
    if (envelope.isValid()) {
        FUZZ_CHECK(envelope.signature.size() == UpdateEnvelope::SignatureBytes);
        FUZZ_CHECK(!envelope.manifest.isEmpty());
        checkManifest(envelope.manifest);
    }
    // Also done after a valid envelope, so the manifest reader is reached even by inputs that form
    // no envelope at all.
    checkManifest(body);
}
