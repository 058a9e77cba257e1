"""The statistics of the benchmark scripts' figures, in one place: the median
they compare, min and max beside it, and a series as text."""
import statistics


def median(values):
    return statistics.median(list(values))


def spread(values):
    """(min, median, max) of the values."""
    v = list(values)
    return min(v), statistics.median(v), max(v)


def series(values, fmt="%.3f"):
    return ", ".join(fmt % v for v in values)
