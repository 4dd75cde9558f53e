# One fuzz target per reader of shop replies; each is fuzz/<name>.cpp.
set(VESKARO_FUZZ_TARGETS fuzz_envelope fuzz_order_rows fuzz_qrcode fuzz_dispatcher fuzz_picture fuzz_update_manifest)
