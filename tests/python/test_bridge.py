"""The Windows DLL under Wine through the bridge, beside the native library: the same
report, and the same signals to rounding (the DLL runs its own node form)."""

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import noise, snr_db, snr_floors, wine_dll

DLL = wine_dll()
pytestmark = pytest.mark.skipif(DLL is None, reason="needs Wine and the cross-built DLL")


def test_the_dll_gives_the_native_librarys_bank():
    native = sbm.Bank(tree="uniform", stages=2, block=256)
    dll = sbm.Bank(tree="uniform", stages=2, block=256, plugin=str(DLL))
    assert dll.plugin.endswith("SubbandMixer.dll")
    assert (dll.delay, dll.texts) == (native.delay, native.texts)
    np.testing.assert_array_equal(dll.taps, native.taps)
    x = noise(4 * 256, 2, seed=12)
    for got, want in zip(dll.analyze(x), native.analyze(x)):
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12)
    y = dll.synthesize(dll.analyze(x), align=True, length=x.shape[-1])
    assert snr_db(x, y) >= snr_floors()["32C"]
    split, mix = dll.splitter(), dll.mixer()
    streamed = np.concatenate([mix.process(split.process(x[0, k:k + 256]))
                               for k in range(0, x.shape[-1], 256)])
    whole = dll.synthesize(dll.analyze(x[0]), align=False)  # the streams keep the delay
    np.testing.assert_array_equal(streamed, whole[:streamed.size])


def test_a_dll_that_crashes_is_an_os_error_in_one_line():
    crashing = DLL.parent / "SubbandMixerFault_crash_in_process.dll"
    if not crashing.exists():
        pytest.skip("the seeded crash DLL is built by the bridge's tests")
    with pytest.raises(OSError) as caught:
        sbm.Bank(plugin=str(crashing))
    message = str(caught.value)
    assert message.startswith("SubbandMixer: the plug-in crashed in Process") and "\n" not in message
