"""Arrays that share memory: an array a function writes must not share memory with another
array argument (ValueError naming both, nothing written); in-place arguments keep working, and
inputs may share memory with each other."""

import ctypes

import numpy as np
import pytest

from pyzuvo import curvekit as ck
from splines import Array1, arr, native, view

U0, P0 = arr(0, 0, 0, 1, 2, 2, 2), arr(0, 1, 2, 3)  # a degree-2 curve
U05, P05 = arr(0, 0, 0, 0.5, 1, 2, 2, 2), arr(0, 0.5, 1.25, 2, 3)  # the same, 0.5 inserted
XP = np.linspace(0.0, 5.0, 8)
FP = np.sin(XP)
XA = np.linspace(0.0, 10.0, 40)  # data for least squares on UA
UA = arr(0, 0, 0, 0, 2.5, 5, 7.5, 10, 10, 10, 10)


def knots(generator, *args, size):
    U = np.zeros(size)
    generator(*args, U)
    return U


# Valid arguments of every function that writes an array, fresh on each call.
ARGS = {
    "eqspaced": lambda: dict(xp=arr(0, 1, 2, 3, 4, 5), p=3, U=np.zeros(10)),
    "averaging": lambda: dict(xp=arr(0, 1, 2, 3, 4, 5), p=3, U=np.zeros(10)),
    "averaging2": lambda: dict(xp=arr(0, 1, 2, 3, 4, 5), p=3, U=np.zeros(12)),
    "averaging3": lambda: dict(xp=arr(0, 1, 2, 3, 4, 5), p=3, k=2, l=0, U=np.zeros(12)),
    "kevalappr": lambda: dict(xp=arr(0, .1, .3, .6, 1, 1.5, 2.1, 2.8, 3.6, 4.5, 5.5), p=3,
                              U=np.zeros(10)),
    "averagcpts": lambda: dict(U=arr(0, 0, 0, 0, 1, 2, 3, 3, 3, 3), p=3, C=np.zeros(6)),
    "knotsdegelev": lambda: dict(U=U0.copy(), p=2, Uh=np.zeros(10)),
    "bfuncev": lambda: dict(C=arr(0.25, 0.5, 1.5), span=1, U=U0.copy(), p=2),
    "bfunspev": lambda: dict(u=0.5, span=2, U=U0.copy(), p=2, N=np.zeros(3)),
    "dbfunspev": lambda: dict(u=0.5, span=2, U=U0.copy(), p=2, k=1, nders=np.zeros((2, 3))),
    "splcev": lambda: dict(C=arr(0, 0.5, 2), U=U0.copy(), P=P0.copy(), p=2),
    "dsplpev": lambda: dict(u=0.5, U=U0.copy(), P=P0.copy(), p=2, d=2, CK=np.zeros(3)),
    "dsplcev": lambda: dict(C=arr(0, 0.5, 2), U=U0.copy(), P=P0.copy(), p=2, r1=0, r2=1,
                            CK=np.zeros((2, 3))),
    "dsplcpts": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, d=1, r1=0, r2=3,
                             PK=np.zeros((2, 4))),
    "dsplcpts2": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, d=1, UK=np.zeros(5),
                              PK=np.zeros(4)),
    "asplcpts": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, d=1, UK=np.zeros(9),
                             PK=np.zeros(5)),
    "splkins": lambda: dict(UP=U0.copy(), P=P0.copy(), p=2, u=0.5, r=1, UQ=np.zeros(8),
                            Q=np.zeros(5)),
    "splkref": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, X=arr(0.5, 1, 1.5),
                            Ubar=np.zeros(10), Q=np.zeros(7)),
    "splkrem": lambda: dict(U=U05.copy(), P=P05.copy(), p=2, u=0.5, num=1),
    "splksrem": lambda: dict(U=arr(0, 0, 0, .5, 1, 1.5, 2, 2, 2), P=arr(0, .25, 1, 2, 3.25, 4),
                             p=2),
    "splkrem_notol": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, u=1.0, num=1),
    "degelevc": lambda: dict(U=arr(0, 0, 1, 2, 2), P=arr(0, 1, 0), p=1, t=1, Uh=np.zeros(8),
                             Q=np.zeros(5)),
    "gcsplint": lambda: dict(xp=XP.copy(), fp=FP.copy(), p=3,
                             U=knots(ck.averaging, XP, 3, size=12), P=np.zeros(8)),
    "gdsplint": lambda: dict(xp=XP.copy(), fp=FP.copy(), p=3,
                             U=knots(ck.averaging2, XP, 3, size=14), P=np.zeros(10),
                             dy=(1.0, -1.0)),
    "gadsplint": lambda: dict(xp=XP.copy(), fp=FP.copy(), p=3, Ds=arr(0.5), De=arr(1, -2),
                              U=knots(ck.averaging3, XP, 3, 1, 2, size=15), P=np.zeros(11)),
    "cdsplint": lambda: dict(xp=XP[:6].copy(), fp=FP[:6].copy(), U=np.zeros(12),
                             P=np.zeros(8), dy=(1.0, 0.0)),
    "gcsplapp": lambda: dict(xp=XA.copy(), fp=np.sin(XA), p=3, U=UA.copy(), P=np.zeros(7)),
    "gdsplapp": lambda: dict(xp=XA.copy(), fp=np.sin(XA), p=3, U=UA.copy(), P=np.zeros(7),
                             dy=(1.0, -1.0)),
    "splcjoin": lambda: dict(Ul=U0.copy(), Pl=P0.copy(), Ur=arr(0, 0, 0, 1, 1, 1),
                             Pr=arr(3, 2, 1), p=2, UK=np.zeros(10), PK=np.zeros(7)),
    "splcsli": lambda: dict(U=U0.copy(), P=P0.copy(), p=2, u=0.5, UK=np.zeros(10),
                            PK=np.zeros(7)),
    "splcsum": lambda: dict(U1=U0.copy(), P1=P0.copy(), U2=arr(0, 0, 0, .5, 1, 1.5, 2, 2, 2),
                            P2=np.ones(6), p=2, mk=8, UK=np.zeros(9), nk=5, PK=np.zeros(6)),
    "bezcev": lambda: dict(C=arr(0, 0.5, 1), P=arr(0, 1, 0)),
    "bezcev2": lambda: dict(C=arr(0, 0.5, 1), P=arr(0, 1, 0)),
}

# (function, a, b): the message is "'a' shares memory with 'b'"; a is written.
PAIRS = [
    ("eqspaced", "U", "xp"),
    ("averaging", "U", "xp"),
    ("averaging2", "U", "xp"),
    ("averaging3", "U", "xp"),
    ("kevalappr", "U", "xp"),
    ("averagcpts", "C", "U"),
    ("knotsdegelev", "Uh", "U"),
    ("bfuncev", "C", "U"),
    ("bfunspev", "N", "U"),
    ("dbfunspev", "nders", "U"),
    ("splcev", "C", "U"),
    ("splcev", "C", "P"),
    ("dsplpev", "CK", "U"),
    ("dsplpev", "CK", "P"),
    ("dsplcev", "CK", "C"),
    ("dsplcev", "CK", "P"),
    ("dsplcpts", "PK", "U"),
    ("dsplcpts", "PK", "P"),
    ("dsplcpts2", "UK", "PK"),
    ("dsplcpts2", "UK", "U"),
    ("dsplcpts2", "PK", "P"),
    ("asplcpts", "UK", "PK"),
    ("asplcpts", "UK", "P"),
    ("asplcpts", "PK", "U"),
    ("splkins", "UQ", "Q"),
    ("splkins", "UQ", "UP"),
    ("splkins", "Q", "P"),
    ("splkref", "Ubar", "Q"),
    ("splkref", "Ubar", "X"),
    ("splkref", "Q", "U"),
    ("splkref", "Q", "P"),
    ("splkrem", "U", "P"),
    ("splksrem", "U", "P"),
    ("splkrem_notol", "U", "P"),
    ("degelevc", "Uh", "Q"),
    ("degelevc", "Uh", "U"),
    ("degelevc", "Q", "P"),
    ("gcsplint", "P", "xp"),
    ("gcsplint", "P", "fp"),
    ("gcsplint", "P", "U"),
    ("gdsplint", "P", "U"),
    ("gadsplint", "P", "Ds"),
    ("gadsplint", "P", "De"),
    ("cdsplint", "U", "P"),
    ("cdsplint", "U", "xp"),
    ("cdsplint", "P", "fp"),
    ("gcsplapp", "P", "xp"),
    ("gdsplapp", "P", "fp"),
    ("gdsplapp", "P", "U"),
    ("splcjoin", "UK", "PK"),
    ("splcjoin", "UK", "Ur"),
    ("splcjoin", "PK", "Pl"),
    ("splcsli", "UK", "PK"),
    ("splcsli", "UK", "U"),
    ("splcsli", "PK", "P"),
    ("splcsum", "UK", "PK"),
    ("splcsum", "UK", "U2"),
    ("splcsum", "PK", "P1"),
    ("bezcev", "C", "P"),
    ("bezcev2", "C", "P"),
]


def laid_out(args, a, b, at_a, at_b):
    """The arguments with a and b moved into one buffer (a at offset at_a, b at at_b, b's
    values written last), and that buffer, which has a guard value after both."""
    args = dict(args)
    A, B = args[a], args[b]
    buf = np.full(max(at_a + A.size, at_b + B.size) + 2, -7.0)
    buf[at_a:at_a + A.size] = A.ravel()
    buf[at_b:at_b + B.size] = B.ravel()
    args[a] = buf[at_a:at_a + A.size].reshape(A.shape)
    args[b] = buf[at_b:at_b + B.size].reshape(B.shape)
    return args, buf


def arrays(args):
    return {k: v for k, v in args.items() if isinstance(v, np.ndarray)}


@pytest.mark.parametrize("name, a, b", PAIRS, ids=[f"{n}-{a}-{b}" for n, a, b in PAIRS])
def test_overlap_is_refused_and_nothing_written(name, a, b):
    fn = getattr(ck, name)
    args = ARGS[name]()
    na, nb = args[a].size, args[b].size
    # the same start, a over b's last value, a's last value over b's first
    for at_a, at_b in [(0, 0), (nb - 1, 0), (0, na - 1)]:
        call, buf = laid_out(args, a, b, at_a, at_b)
        before = {k: v.copy() for k, v in arrays(call).items()}
        buf_before = buf.copy()
        with pytest.raises(ValueError, match=rf"^'{a}' shares memory with '{b}'$"):
            fn(**call)
        np.testing.assert_array_equal(buf, buf_before, err_msg=f"layout {at_a, at_b}")
        for k, v in arrays(call).items():
            np.testing.assert_array_equal(v, before[k], err_msg=f"{k}, layout {at_a, at_b}")


@pytest.mark.parametrize("name, a, b", PAIRS, ids=[f"{n}-{a}-{b}" for n, a, b in PAIRS])
def test_neighbouring_views_of_one_buffer_work(name, a, b):
    fn = getattr(ck, name)
    args = ARGS[name]()
    expected_args = {k: (v.copy() if isinstance(v, np.ndarray) else v) for k, v in args.items()}
    expected = fn(**expected_args)
    na, nb = args[a].size, args[b].size
    for at_a, at_b in [(nb, 0), (0, na)]:  # a right after b, b right after a
        call, _ = laid_out(args, a, b, at_a, at_b)
        assert fn(**call) == expected
        for k, v in arrays(call).items():
            np.testing.assert_array_equal(v, expected_args[k], err_msg=f"{k}, layout {at_a, at_b}")


# ---- the reported cases, as reported ----

def splkref_q_over_u():
    mem = np.full(12, 7.0)
    U = mem[:8]
    U[:] = [0, 0, 0, 0, 1, 1, 1, 1]
    return ck.splkref, (U, arr(2, -1, 1, 0), 3, arr(0.2, 0.28, 0.76), np.zeros(11), U), mem


def degelevc_uh_over_u():
    mem = np.zeros(8)
    mem[:5] = [0, 0, 1, 2, 2]
    return ck.degelevc, (mem[:5], arr(0, 1, 0), 1, 1, mem, np.zeros(5)), mem


def splcev_c_over_u():
    mem = np.array([0, 0, 0, 1, 2, 2, 2.])
    return ck.splcev, (mem[3:6], mem, P0.copy(), 2), mem


def cdsplint_u_is_p():
    UP = np.zeros(10)
    return ck.cdsplint, (arr(0, 1, 2, 3), arr(0, 1, 0, 1), UP, UP), UP


@pytest.mark.parametrize(
    "make, message",
    [
        (splkref_q_over_u, "'Q' shares memory with 'U'"),
        (degelevc_uh_over_u, "'Uh' shares memory with 'U'"),
        (splcev_c_over_u, "'C' shares memory with 'U'"),
        (cdsplint_u_is_p, "'U' shares memory with 'P'"),
    ],
)
def test_reported_overlaps(make, message):
    fn, args, mem = make()
    before = mem.copy()
    with pytest.raises(ValueError, match=f"^{message}$"):
        fn(*args)
    np.testing.assert_array_equal(mem, before)


def test_native_entry_refuses_too():
    mem = np.full(12, 7.0)
    U = mem[:8]
    U[:] = [0, 0, 0, 0, 1, 1, 1, 1]
    P, X, Ubar = arr(2, -1, 1, 0), arr(0.2, 0.28, 0.76), np.zeros(11)
    before = mem.copy()
    entry = native("splkref", None, Array1, Array1, ctypes.c_int32, Array1, Array1, Array1)
    with pytest.raises(ValueError, match="^'Q' shares memory with 'U'$"):
        entry(view(U), view(P), 3, view(X), view(Ubar), view(U))
    np.testing.assert_array_equal(mem, before)
    assert not Ubar.any()


def test_refused_with_assertions_disabled(isolated):
    out = isolated(
        """
        import numpy as np
        from pyzuvo import curvekit as ck
        UP = np.zeros(10)
        try:
            ck.cdsplint(np.array([0, 1, 2, 3.]), np.array([0, 1, 0, 1.]), UP, UP)
        except ValueError as e:
            print(e, UP.any())
        """,
        optimize=True,
    )
    assert out == "'U' shares memory with 'P' False\n"


# ---- what stays allowed ----

def test_documented_in_place_uses_stay_correct():
    C = arr(0, 0.5, 1.5, 2)
    expected = [ck.splpev(u, U0, P0, 2) for u in C]
    ck.splcev(C, U0, P0, 2)
    np.testing.assert_allclose(C, expected)

    C = arr(0.25, 0.5, 1.5)
    expected = [ck.bfunpev(u, 1, U0, 2) for u in C]
    ck.bfuncev(C, 1, U0, 2)
    np.testing.assert_allclose(C, expected)

    for array_fn, point_fn in [(ck.bezcev, ck.bezpev), (ck.bezcev2, ck.bezpev2)]:
        C = arr(0, 0.3, 1)
        expected = [point_fn(u, arr(0, 1, 0)) for u in C]
        array_fn(C, arr(0, 1, 0))
        np.testing.assert_allclose(C, expected)

    # knot removal in place, U and P side by side in one buffer
    mem = np.concatenate([U05, P05])
    assert ck.splkrem(mem[:8], mem[8:], 2, 0.5, 1) == 1
    np.testing.assert_allclose(mem[:7], [0, 0, 0, 1, 2, 2, 2])
    np.testing.assert_allclose(mem[8:12], [0, 1, 2, 3])


def test_inputs_may_share_memory():
    # a curve added to itself: both summands are the same arrays
    UK, PK = np.zeros(7), np.zeros(4)
    ck.splcsum(U0, P0, U0, P0, 2, 6, UK, 3, PK)
    np.testing.assert_array_equal(UK, U0)
    np.testing.assert_array_equal(PK, 2 * P0)
    # an empty view inside the output shares no memory with it
    x, f = XP, FP
    U = knots(ck.averaging3, x, 3, 0, 2, size=14)
    P, Q = np.zeros(10), np.zeros(10)
    ck.gadsplint(x, f, 3, arr(), arr(1, -2), U, P)
    inside = np.ndarray((0,), dtype=float, buffer=Q, offset=3 * Q.itemsize)
    ck.gadsplint(x, f, 3, inside, arr(1, -2), U, Q)
    np.testing.assert_array_equal(Q, P)
