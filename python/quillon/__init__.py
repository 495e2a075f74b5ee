"""quillon: fast reading of coding-agent session transcripts.

The work is done by the native extension module ``quillon._parser_rs``.
"""

__all__ = ["__version__"]

__version__ = "0.1.0"
