"""Zelmor, the analogue input stage, as a Python effect (type stub)."""

from os import PathLike
from typing import Any, Literal, Optional, Union

import numpy
import numpy.typing

__version__: str

Audio = numpy.typing.NDArray[Union[numpy.float32, numpy.float64]]
_Choice = Union[int, str]

class RenderError(Exception):
    status: int
    def __init__(self, status: int, message: str) -> None: ...

def parameters() -> list[dict[str, Any]]: ...
def presets() -> list[str]: ...
def render_arguments(settings: dict[str, Any]) -> list[str]: ...
_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]

def render_file(input: _Path, output: _Path, *, preset: Optional[_Path] = ...,
                float: bool = ..., raw: bool = ..., match_loudness: bool = ..., block_size: int = ...,
                **params: Union[float, bool, str]) -> dict[str, Any]: ...

class Zelmor:
    byp: bool  # Bypass unit
    tract: bool  # Input transformer
    soft: bool  # Soft mode
    imp: float  # Input impedence
    tun: float  # Transformer tuning (Hz)
    gain: float  # Saturation (dB)
    caps: float  # Power cap scale
    bias: float  # Bias cap scale
    dw: float  # Blend (%)
    hpf: float  # Low cut (Hz)
    air: float  # Air (dB)
    lift: float  # Bass lift (dB)
    out: float  # Out level (dB)
    lnk: bool  # Comp. linked channels
    thres: float  # Threshold (dB)
    amt: float  # Amount (%)
    reles: str  # Release, Slow | Medium | Fast
    attak: str  # Attack, Slow | Fast | Limiter
    def __init__(self, sample_rate: float, channels: Literal[1, 2] = ..., preset: Optional[_Path] = ..., *, byp: bool = ..., tract: bool = ..., soft: bool = ..., imp: float = ..., tun: float = ..., gain: float = ..., caps: float = ..., bias: float = ..., dw: float = ..., hpf: float = ..., air: float = ..., lift: float = ..., out: float = ..., lnk: bool = ..., thres: float = ..., amt: float = ..., reles: _Choice = ..., attak: _Choice = ...) -> None: ...
    @classmethod
    def from_state(cls, state: bytes, sample_rate: float, channels: Literal[1, 2] = ...) -> "Zelmor": ...
    def __call__(self, audio: Audio, reset: bool = ..., compensate_latency: Optional[bool] = ...) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def latency(self) -> int: ...
    @property
    def state(self) -> bytes: ...
    @property
    def sample_rate(self) -> float: ...
    @property
    def channels(self) -> int: ...
