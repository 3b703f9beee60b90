// Colours as a person picks them are sRGB; everything the show draws into
// its pages and frames is linear light, and display gamma is applied once,
// at the end of the main pipeline.
vec3 srgb_to_linear(vec3 c)
{
	vec3 low = c/12.92;
	vec3 high = pow((c+0.055)/1.055, vec3(2.4));
	return mix(high, low, vec3(lessThanEqual(c, vec3(0.04045))));
}

vec4 srgb_to_linear(vec4 c)
{
	return vec4(srgb_to_linear(c.rgb), c.a);
}
