// The hologram's mask: how bright the content is around each texel of a
// target an eighth of the content's size. The content fills the lower left
// "scale" of its own target.
import hologram_common;

#pragma KVT stage(vertex)
void main()
{
	out vec2 content_coord = (vertex.xy*0.5+0.5)*scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
void main()
{
	// Four filtered taps, each the mean of two by two texels, spread over
	// the eight by eight the mask texel stands for.
	vec2 texel = 1.0/vec2(textureSize(image, 0));
	vec3 sum = texture(image, content_coord+vec2(-2.0, -2.0)*texel).rgb;
	sum += texture(image, content_coord+vec2(2.0, -2.0)*texel).rgb;
	sum += texture(image, content_coord+vec2(-2.0, 2.0)*texel).rgb;
	sum += texture(image, content_coord+vec2(2.0, 2.0)*texel).rgb;
	frag_color = vec4(dot(sum*0.25, vec3(0.2126, 0.7152, 0.0722)), 0.0, 0.0, 1.0);
}
