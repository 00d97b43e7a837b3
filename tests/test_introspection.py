"""Signatures as inspect reads them: present for every public callable, and true to the
keywords each call accepts."""

import inspect

import pytest

from pyzuvo import curvekit as ck, trajforge as tf, trajmodel as tm, trajops as to


def _callables():
    for module in (ck, to, tf):
        for name in module.__all__:
            yield f"{module.__name__}.{name}", getattr(module, name)
    for cls in (tm.PyZUVOObject, tm.Point1d, tm.Trajectory1d):
        yield cls.__name__, cls
    instances = (tm.PyZUVOObject(), tm.Point1d(0.0, 0.0, 0), tm.Trajectory1d())
    for obj in instances:
        own = {name for c in type(obj).__mro__[:-1] for name in vars(c)}
        for name in sorted(own):
            attr = getattr(obj, name)
            if type(attr).__name__ == "builtin_function_or_method":
                yield f"{type(obj).__name__}.{name}", attr
    yield "Trajectory1d()", tm.Trajectory1d()


CALLABLES = dict(_callables())


@pytest.mark.parametrize("name", sorted(CALLABLES))
def test_signature_tells_the_keywords_accepted(name, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # a call that gets as far as saving writes here
    f = CALLABLES[name]
    params = inspect.signature(f).parameters.values()
    positional = [None for p in params if p.kind == p.POSITIONAL_ONLY]
    keywords = {p.name: None for p in params
                if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)}
    # Every argument None: conversion may refuse it, the keyword matching must not.
    try:
        f(*positional, **keywords)
    except Exception as e:  # noqa: BLE001 - any refusal but a keyword one
        assert "keyword" not in str(e), (name, e)
    for p in params:
        if p.kind == p.POSITIONAL_ONLY:
            with pytest.raises(TypeError, match="keyword"):
                f(**{p.name: None})


@pytest.mark.parametrize("f, text", [
    (tm.Point1d, "(t, val, order)"),
    (tm.Trajectory1d, "(*args, **kwargs)"),
    (tm.PyZUVOObject, "(*args, **kwargs)"),
    (tm.Trajectory1d(), "(x, nu=0)"),
    (to.mirror, "(traj, /)"),
    (tm.Trajectory1d().peval, "(x, /)"),
    (ck.splkrem, "(U, P, p, u, num, tol=1e-11)"),
])
def test_constructor_call_and_function_signatures(f, text):
    assert str(inspect.signature(f)) == text


def test_class_docstrings_keep_their_text():
    assert tm.PyZUVOObject.__doc__ == "An abstract class for python_zuvo type.\n"
    assert tm.Point1d.__doc__.startswith("Simple class for storing a point in joint space.\n")
    assert tm.Trajectory1d.__doc__.startswith("One-dimensional trajectory:")
